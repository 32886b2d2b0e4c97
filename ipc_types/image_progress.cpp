// The one compiled copy of the machinery of the records in image_progress.hpp.

#include "ipc_types/image_progress.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_IMAGE_PROGRESS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_IMAGE_PROGRESS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
