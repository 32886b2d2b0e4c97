// The one compiled copy of the machinery of the records in backup_preview.hpp.

#include "ipc_types/backup_preview.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_BACKUP_PREVIEW_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_BACKUP_PREVIEW_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
