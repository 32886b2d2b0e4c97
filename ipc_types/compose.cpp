// The one compiled copy of the machinery of the records in compose.hpp.

#include "ipc_types/compose.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_COMPOSE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
