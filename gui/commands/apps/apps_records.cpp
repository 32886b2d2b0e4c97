// The one compiled copy of the machinery of the records in apps_records.hpp.

#include "gui/commands/apps/apps_records.hpp"

namespace tidewharf::json {

TIDEWHARF_GUI_APPS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_APPS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
