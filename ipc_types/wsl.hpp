#pragma once

#include <string>

#include "json/record.hpp"

namespace tidewharf::ipc {

// The managed engine's calls without parameters.
struct WslStatusParams {};
struct WslSetupParams {};
struct WslStartParams {};
struct WslStopParams {};
struct WslReadDaemonConfigParams {};
struct WslResourcesParams {};
struct WslUnregisterParams {};

// The engine's daemon configuration as JSON text; the operation parses it.
struct WslApplyDaemonConfigParams {
  std::string config;
  friend bool operator==(const WslApplyDaemonConfigParams&, const WslApplyDaemonConfigParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::WslStatusParams> = record_def<ipc::WslStatusParams>("WslStatusParams");
template <>
inline constexpr auto record<ipc::WslSetupParams> = record_def<ipc::WslSetupParams>("WslSetupParams");
template <>
inline constexpr auto record<ipc::WslStartParams> = record_def<ipc::WslStartParams>("WslStartParams");
template <>
inline constexpr auto record<ipc::WslStopParams> = record_def<ipc::WslStopParams>("WslStopParams");
template <>
inline constexpr auto record<ipc::WslReadDaemonConfigParams> = record_def<ipc::WslReadDaemonConfigParams>("WslReadDaemonConfigParams");
template <>
inline constexpr auto record<ipc::WslResourcesParams> = record_def<ipc::WslResourcesParams>("WslResourcesParams");
template <>
inline constexpr auto record<ipc::WslUnregisterParams> = record_def<ipc::WslUnregisterParams>("WslUnregisterParams");

template <>
inline constexpr auto record<ipc::WslApplyDaemonConfigParams> = record_def<ipc::WslApplyDaemonConfigParams>(
    "WslApplyDaemonConfigParams", field("config", &ipc::WslApplyDaemonConfigParams::config));

}  // namespace tidewharf::json
