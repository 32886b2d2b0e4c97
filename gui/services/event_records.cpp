/*
 * Instantiates the JSON record code that the header declares extern.
 */
#include "gui/services/event_records.hpp"

namespace tidewharf::json {

TIDEWHARF_GUI_SERVICES_EVENT_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
