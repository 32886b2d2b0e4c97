// The one compiled copy of the machinery of the records in session_description.hpp.

#include "core/rpc/session_description.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_RPC_SESSION_DESCRIPTION_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
