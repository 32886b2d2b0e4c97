#include "core/engine/exec_bodies.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_ENGINE_EXEC_BODIES_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
