// The one compiled copy of the machinery of the records in discovery.hpp.

#include "ipc_types/discovery.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_DISCOVERY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
