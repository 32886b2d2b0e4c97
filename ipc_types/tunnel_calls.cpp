// The one compiled copy of the machinery of the records in tunnel_calls.hpp.

#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json

namespace tidewharf::ipc {

nlohmann::json tunnel_info_to_value(const TunnelInfo& info) { return json::to_value(info); }
nlohmann::json tunnel_target_to_value(const TunnelTarget& target) { return json::to_value(target); }
nlohmann::json tunnel_status_to_value(const TunnelStatusResult& status) { return json::to_value(status); }

}  // namespace tidewharf::ipc
