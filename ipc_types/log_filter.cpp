// The one compiled copy of the machinery of the records in log_filter.hpp.

#include "ipc_types/log_filter.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_LOG_FILTER_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
