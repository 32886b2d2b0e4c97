#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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

// The state of a host's recorded SSH host key.
enum class FleetHostTrust { Pinned, Missing, Changed };

// One entry of the fleet host list ("LOCALHOST" for the local engine).
struct FleetHost {
  std::string host_id;
  std::string display_name;
  bool observed = false;
  std::optional<FleetHostTrust> trust;
  friend bool operator==(const FleetHost&, const FleetHost&) = default;
};

// The answer value: every key present, absent values null, keys sorted.
nlohmann::json serialize_fleet_host(const FleetHost& host);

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

template <>
inline constexpr auto enumeration<ipc::FleetHostTrust> =
    enum_values<ipc::FleetHostTrust>("FleetHostTrust", "pinned", "missing", "changed");

template <>
inline constexpr auto record<ipc::FleetHost> = record_def<ipc::FleetHost>(
    "FleetHost", field("hostId", &ipc::FleetHost::host_id), field("displayName", &ipc::FleetHost::display_name),
    field("observed", &ipc::FleetHost::observed), field("trust", &ipc::FleetHost::trust));

// Compiled once, in fleet.cpp.
#define TIDEWHARF_IPC_TYPES_FLEET_RECORDS(X) \
  X(ipc::FleetHostsParams) \
  X(ipc::FleetCachedSnapshotsParams) \
  X(ipc::FleetRoundParams) \
  X(ipc::FleetSetHostObservedParams) \
  X(ipc::FleetHost)
TIDEWHARF_IPC_TYPES_FLEET_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
