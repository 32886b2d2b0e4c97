// The one compiled copy of the machinery of the records in error_replies.hpp.

#include "cli/error_replies.hpp"

namespace tidewharf::json {

TIDEWHARF_CLI_ERROR_REPLIES_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
