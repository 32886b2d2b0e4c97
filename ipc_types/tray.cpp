// The one compiled copy of the machinery of the records in tray.hpp.

#include "ipc_types/tray.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_TRAY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
