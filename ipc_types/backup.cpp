// The one compiled copy of the machinery of the records in backup.hpp.

#include "ipc_types/backup.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_BACKUP_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_BACKUP_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
