#include "core/engine/container_create_body.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_ENGINE_CONTAINER_CREATE_BODY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
