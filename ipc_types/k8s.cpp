// The one compiled copy of the machinery of the records in k8s.hpp.

#include "ipc_types/k8s.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_K8S_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
