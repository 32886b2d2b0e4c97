// The one compiled copy of the machinery of the records in container_model.hpp.

#include "core/container/container_model.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_CONTAINER_CONTAINER_MODEL_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
