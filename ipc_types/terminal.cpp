// The one compiled copy of the machinery of the records in terminal.hpp.

#include "ipc_types/terminal.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_TERMINAL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
