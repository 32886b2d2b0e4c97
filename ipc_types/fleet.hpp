#pragma once

#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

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
inline constexpr auto record<ipc::FleetRoundParams> = record_def<ipc::FleetRoundParams>("FleetRoundParams")
    .describe("One FullHostSnapshot round. Every invocation starts a new round under a new epoch; there are no "
              "tunables on the wire, so both Shells sample with the same shared budgets.");

template <>
inline constexpr auto record<ipc::FleetSetHostObservedParams> = record_def<ipc::FleetSetHostObservedParams>(
    "FleetSetHostObservedParams", field("hostId", &ipc::FleetSetHostObservedParams::host_id),
    field("observed", &ipc::FleetSetHostObservedParams::observed))
    .describe("The D3 \"Observe this Host\" switch.");

// Compiled once, in fleet.cpp.
#define TIDEWHARF_IPC_TYPES_FLEET_RECORDS(X) \
  X(ipc::FleetHostsParams) \
  X(ipc::FleetCachedSnapshotsParams) \
  X(ipc::FleetRoundParams) \
  X(ipc::FleetSetHostObservedParams)
TIDEWHARF_IPC_TYPES_FLEET_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
