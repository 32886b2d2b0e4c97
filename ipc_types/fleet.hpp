#pragma once

#include <string>

#include "json/record.hpp"

namespace tidewharf::ipc {

// The fleet's host list and cached snapshots take no parameters.
struct FleetHostsParams {};
struct FleetCachedSnapshotsParams {};
// Every fleet round call starts a new round; no setting travels with it.
struct FleetRoundParams {};

// Switches a saved host's fleet observation on or off.
struct FleetSetHostObservedParams {
  std::string host_id;
  bool observed = false;
  friend bool operator==(const FleetSetHostObservedParams&, const FleetSetHostObservedParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::FleetHostsParams> = record_def<ipc::FleetHostsParams>("FleetHostsParams");
template <>
inline constexpr auto record<ipc::FleetCachedSnapshotsParams> = record_def<ipc::FleetCachedSnapshotsParams>("FleetCachedSnapshotsParams");
template <>
inline constexpr auto record<ipc::FleetRoundParams> = record_def<ipc::FleetRoundParams>("FleetRoundParams");

template <>
inline constexpr auto record<ipc::FleetSetHostObservedParams> = record_def<ipc::FleetSetHostObservedParams>(
    "FleetSetHostObservedParams", field("hostId", &ipc::FleetSetHostObservedParams::host_id),
    field("observed", &ipc::FleetSetHostObservedParams::observed));

}  // namespace tidewharf::json
