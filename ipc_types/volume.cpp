// The one compiled copy of the machinery of the records in volume.hpp.

#include "ipc_types/volume.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_VOLUME_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
