#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// The fleet's host list and cached snapshots take no parameters.
struct FleetHostsParams {};
struct FleetCachedSnapshotsParams {};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::FleetHostsParams> = record_def<ipc::FleetHostsParams>("FleetHostsParams");
template <>
inline constexpr auto record<ipc::FleetCachedSnapshotsParams> = record_def<ipc::FleetCachedSnapshotsParams>("FleetCachedSnapshotsParams");

}  // namespace tidewharf::json
