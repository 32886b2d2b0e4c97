// The one compiled copy of the machinery of the records in restore_options.hpp.

#include "ipc_types/restore_options.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_RESTORE_OPTIONS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
