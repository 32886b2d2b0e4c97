// The one compiled copy of the machinery of the records in hub.hpp.

#include "ipc_types/hub.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_HUB_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
