// The one compiled copy of the machinery of the records in reply_records.hpp.

#include "cli/reply_records.hpp"

namespace tidewharf::json {

TIDEWHARF_CLI_REPLY_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
