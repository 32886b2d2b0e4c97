// The one compiled copy of the machinery of the records in container_stats.hpp.

#include "ipc_types/container_stats.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_CONTAINER_STATS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
