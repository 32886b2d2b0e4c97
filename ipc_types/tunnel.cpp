// The one compiled copy of the machinery of the records in tunnel.hpp.

#include "ipc_types/tunnel.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_TUNNEL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_TUNNEL_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
