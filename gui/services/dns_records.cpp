#include "gui/services/dns_records.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_SERVICES_DNS_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json
