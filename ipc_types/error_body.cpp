// The one compiled copy of the machinery of the records in error_body.hpp.

#include "ipc_types/error_body.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_ERROR_BODY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
