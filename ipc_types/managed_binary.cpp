// The one compiled copy of the machinery of the records in managed_binary.hpp.

#include "ipc_types/managed_binary.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_MANAGED_BINARY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
