// The one compiled copy of the machinery of the records in fleet.hpp.

#include "ipc_types/fleet.hpp"

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_FLEET_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::ipc {

nlohmann::json serialize_fleet_host(const FleetHost& host) { return json::to_value(host); }

}  // namespace tidewharf::ipc
