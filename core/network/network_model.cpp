// The one compiled copy of the machinery of the records in network_model.hpp.

#include "core/network/network_model.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_NETWORK_NETWORK_MODEL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
