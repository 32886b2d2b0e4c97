// The one compiled copy of the machinery of the records in terminal.hpp.

#include "ipc_types/terminal.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_TERMINAL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_TERMINAL_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
