// The one compiled copy of the machinery of the records in image.hpp.

#include "ipc_types/image.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_IMAGE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
