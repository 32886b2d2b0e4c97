// The one compiled copy of the machinery of the records in create_reserve.hpp.

#include "ipc_types/create_reserve.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_CREATE_RESERVE_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
