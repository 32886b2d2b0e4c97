// The one compiled copy of the machinery of the records in container.hpp.

#include "ipc_types/container.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_CONTAINER_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
