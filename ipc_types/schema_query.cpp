// The one compiled copy of the machinery of the records in schema_query.hpp.

#include "ipc_types/schema_query.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_SCHEMA_QUERY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
