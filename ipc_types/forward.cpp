// The one compiled copy of the machinery of the records in forward.hpp.

#include "ipc_types/forward.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_FORWARD_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_FORWARD_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
