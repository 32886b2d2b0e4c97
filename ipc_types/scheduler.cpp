// The one compiled copy of the machinery of the records in scheduler.hpp.

#include "ipc_types/scheduler.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_SCHEDULER_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_SCHEDULER_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
