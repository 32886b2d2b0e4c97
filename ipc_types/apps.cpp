// The one compiled copy of the machinery of the records in apps.hpp.

#include "ipc_types/apps.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_APPS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
