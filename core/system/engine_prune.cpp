// The one compiled copy of the machinery of the records in engine_prune.hpp.

#include "core/system/engine_prune.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_SYSTEM_ENGINE_PRUNE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
