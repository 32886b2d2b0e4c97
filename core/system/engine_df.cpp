// The one compiled copy of the machinery of the records in engine_df.hpp.

#include "core/system/engine_df.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_SYSTEM_ENGINE_DF_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
