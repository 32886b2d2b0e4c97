// The one compiled copy of the machinery of the records in network.hpp.

#include "ipc_types/network.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_NETWORK_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
