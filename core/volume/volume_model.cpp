// The one compiled copy of the machinery of the records in volume_model.hpp.

#include "core/volume/volume_model.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_VOLUME_VOLUME_MODEL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
