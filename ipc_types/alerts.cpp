// The one compiled copy of the machinery of the records in alerts.hpp.

#include "ipc_types/alerts.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_ALERTS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_ALERTS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
