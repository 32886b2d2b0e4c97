// The one compiled copy of the machinery of the records in trivy.hpp.

#include "ipc_types/trivy.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_TRIVY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_TRIVY_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
