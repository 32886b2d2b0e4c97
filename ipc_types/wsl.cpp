// The one compiled copy of the machinery of the records in wsl.hpp.

#include "ipc_types/wsl.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_WSL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_WSL_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
