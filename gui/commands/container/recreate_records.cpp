#include "gui/commands/container/recreate_records.hpp"

namespace tidewharf::json {

TIDEWHARF_GUI_COMMANDS_RECREATE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
