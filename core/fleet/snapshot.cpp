// The one compiled copy of the machinery of the records in snapshot.hpp.

#include "core/fleet/snapshot.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_FLEET_SNAPSHOT_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_CORE_FLEET_SNAPSHOT_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json

namespace tidewharf::core::fleet {

nlohmann::json host_snapshot_to_value(const HostSnapshot& snapshot) { return json::to_value(snapshot); }
nlohmann::json resource_aggregates_to_value(const ResourceAggregates& resources) { return json::to_value(resources); }

}  // namespace tidewharf::core::fleet
