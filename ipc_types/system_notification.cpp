// The one compiled copy of the machinery of the records in system_notification.hpp.

#include "ipc_types/system_notification.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_SYSTEM_NOTIFICATION_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
