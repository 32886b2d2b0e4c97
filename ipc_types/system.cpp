// The one compiled copy of the machinery of the records in system.hpp.

#include "ipc_types/system.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_SYSTEM_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
