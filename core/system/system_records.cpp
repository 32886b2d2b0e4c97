// The one compiled copy of the machinery of the records in system_records.hpp.

#include "core/system/system_records.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_SYSTEM_SYSTEM_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
