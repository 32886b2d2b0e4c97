// The one compiled copy of the machinery of the records in hub_results.hpp.

#include "ipc_types/hub_results.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_HUB_RESULTS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
