// The one compiled copy of the machinery of the records in tunnel_calls.hpp.

#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
