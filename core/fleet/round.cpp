// The one compiled copy of the machinery of the records in round.hpp.

#include "core/fleet/round.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_FLEET_ROUND_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_CORE_FLEET_ROUND_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
