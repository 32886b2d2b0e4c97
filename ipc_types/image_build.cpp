// The one compiled copy of the machinery of the records in image_build.hpp.

#include "ipc_types/image_build.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_IMAGE_BUILD_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
