// The one compiled copy of the machinery of the records in stream.hpp.

#include "ipc_types/stream.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_STREAM_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
