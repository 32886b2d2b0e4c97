/*
 * Instantiates the JSON record code that the header declares extern.
 */
#include "core/apps/template_records.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_APPS_TEMPLATE_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}
