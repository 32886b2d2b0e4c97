#pragma once

// The records of the tunnel methods: the parameters and progress items of
// tunnel_install and tunnel_create, the tunnel as those items and
// tunnel_list describe it, the targets of tunnel_targets and the answer of
// tunnel_status. (The simpler tunnel parameters are in container.hpp.)
// The daemon answers the calls with sorted values (the *_to_value
// builders) and writes the stream items in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// tunnel_install takes no parameters.
struct TunnelInstallParams {
  friend bool operator==(const TunnelInstallParams&, const TunnelInstallParams&) = default;
};

// A published port to open a tunnel for; host_ip none matches the port on
// any host address.
struct TunnelTargetSelector {
  std::optional<std::string> host_ip;
  std::uint16_t host_port = 0;

  friend bool operator==(const TunnelTargetSelector&, const TunnelTargetSelector&) = default;
};

struct TunnelCreateParams {
  std::string container_id;
  std::vector<TunnelTargetSelector> targets;
  bool install_if_missing = false;

  friend bool operator==(const TunnelCreateParams&, const TunnelCreateParams&) = default;
};

// One tunnel of a container's published port. pid is the tunnel process
// while it runs; managed tells a tunnel this program started.
struct TunnelInfo {
  std::string id;
  std::string host_id;
  std::string container_id;
  std::optional<std::string> container_name;
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string url;
  std::optional<std::uint32_t> pid;
  std::string created_at;
  bool managed = false;

  friend bool operator==(const TunnelInfo&, const TunnelInfo&) = default;
};

// Why a published port cannot be tunnelled.
enum class TunnelIneligibleReason {
  Udp,
  MissingHostPort,
  NonLoopbackBindIp,
  RemoteDockerHost,
  NonLoopbackTcpDockerHost,
  WslUnsupportedInDaemon,
  WslPortUnreachable,
  ContainerNotRunning,
};

// The reason as messages and tables name it ("RemoteDockerHost").
std::string_view reason_name(TunnelIneligibleReason reason);

// One published port of a container; an ineligible one carries its reason.
struct TunnelTarget {
  std::string host_id;
  std::string container_id;
  std::optional<std::string> container_name;
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string protocol;
  bool eligible = false;
  std::optional<TunnelIneligibleReason> ineligible_reason;

  friend bool operator==(const TunnelTarget&, const TunnelTarget&) = default;
};

// Whether the tunnel tool is installed, where it is or would be, and the
// release asset this platform downloads.
struct TunnelStatusResult {
  bool installed = false;
  std::string binary_path;
  std::optional<std::string> version;
  std::string platform_asset;

  friend bool operator==(const TunnelStatusResult&, const TunnelStatusResult&) = default;
};

// The answers of tunnel_list, tunnel_targets and tunnel_status as values:
// every key present, absent values null, keys in byte order.
nlohmann::json tunnel_info_to_value(const TunnelInfo& info);
nlohmann::json tunnel_target_to_value(const TunnelTarget& target);
nlohmann::json tunnel_status_to_value(const TunnelStatusResult& status);

// Bytes of the tunnel tool downloaded so far; total none when not known.
struct TunnelDownloading {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;

  friend bool operator==(const TunnelDownloading&, const TunnelDownloading&) = default;
};

struct TunnelInstallCompleted {
  std::string binary_path;
  std::optional<std::string> version;

  friend bool operator==(const TunnelInstallCompleted&, const TunnelInstallCompleted&) = default;
};

// One item of the tunnel_install stream, tagged by "type".
struct TunnelInstallProgress {
  std::variant<std::monostate, TunnelDownloading, std::monostate, std::monostate, TunnelInstallCompleted> value;

  static TunnelInstallProgress resolving_release() { return {decltype(value)(std::in_place_index<0>)}; }
  static TunnelInstallProgress downloading(TunnelDownloading d) { return {std::move(d)}; }
  static TunnelInstallProgress verifying() { return {decltype(value)(std::in_place_index<2>)}; }
  static TunnelInstallProgress extracting() { return {decltype(value)(std::in_place_index<3>)}; }
  static TunnelInstallProgress completed(TunnelInstallCompleted c) { return {std::move(c)}; }

  friend bool operator==(const TunnelInstallProgress&, const TunnelInstallProgress&) = default;
};

struct TunnelResolvingTargets {
  std::uint32_t count = 0;

  friend bool operator==(const TunnelResolvingTargets&, const TunnelResolvingTargets&) = default;
};

struct TunnelStarting {
  std::string host_id;
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;

  friend bool operator==(const TunnelStarting&, const TunnelStarting&) = default;
};

struct TunnelActive {
  TunnelInfo tunnel;

  friend bool operator==(const TunnelActive&, const TunnelActive&) = default;
};

struct TunnelCreateCompleted {
  std::uint32_t active_count = 0;

  friend bool operator==(const TunnelCreateCompleted&, const TunnelCreateCompleted&) = default;
};

// One item of the tunnel_create stream, tagged by "type": the tunnel of a
// target is either newly active or was already active.
struct TunnelCreateProgress {
  std::variant<TunnelResolvingTargets, std::monostate, TunnelStarting, TunnelActive, TunnelActive,
               TunnelCreateCompleted>
      value;

  static TunnelCreateProgress resolving_targets(std::uint32_t count) {
    return {decltype(value)(std::in_place_index<0>, TunnelResolvingTargets{count})};
  }
  static TunnelCreateProgress installing() { return {decltype(value)(std::in_place_index<1>)}; }
  static TunnelCreateProgress starting(TunnelStarting s) { return {std::move(s)}; }
  static TunnelCreateProgress active(TunnelInfo t) {
    return {decltype(value)(std::in_place_index<3>, TunnelActive{std::move(t)})};
  }
  static TunnelCreateProgress already_active(TunnelInfo t) {
    return {decltype(value)(std::in_place_index<4>, TunnelActive{std::move(t)})};
  }
  static TunnelCreateProgress completed(std::uint32_t active_count) {
    return {decltype(value)(std::in_place_index<5>, TunnelCreateCompleted{active_count})};
  }

  friend bool operator==(const TunnelCreateProgress&, const TunnelCreateProgress&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TunnelInstallParams> = record_def<ipc::TunnelInstallParams>("TunnelInstallParams");

template <>
inline constexpr auto record<ipc::TunnelTargetSelector> = record_def<ipc::TunnelTargetSelector>(
    "TunnelTargetSelector", field("hostIp", &ipc::TunnelTargetSelector::host_ip),
    field("hostPort", &ipc::TunnelTargetSelector::host_port));

template <>
inline constexpr auto record<ipc::TunnelCreateParams> = record_def<ipc::TunnelCreateParams>(
    "TunnelCreateParams", field("containerId", &ipc::TunnelCreateParams::container_id),
    field("targets", &ipc::TunnelCreateParams::targets),
    field("installIfMissing", &ipc::TunnelCreateParams::install_if_missing));

template <>
inline constexpr auto record<ipc::TunnelInfo> = record_def<ipc::TunnelInfo>(
    "TunnelInfo", field("id", &ipc::TunnelInfo::id), field("hostId", &ipc::TunnelInfo::host_id),
    field("containerId", &ipc::TunnelInfo::container_id), field("containerName", &ipc::TunnelInfo::container_name),
    field("hostIp", &ipc::TunnelInfo::host_ip), field("hostPort", &ipc::TunnelInfo::host_port),
    field("containerPort", &ipc::TunnelInfo::container_port), field("url", &ipc::TunnelInfo::url),
    field("pid", &ipc::TunnelInfo::pid), field("createdAt", &ipc::TunnelInfo::created_at),
    field("managed", &ipc::TunnelInfo::managed));

template <>
inline constexpr auto enumeration<ipc::TunnelIneligibleReason> = enum_values<ipc::TunnelIneligibleReason>(
    "TunnelIneligibleReason", "udp", "missingHostPort", "nonLoopbackBindIp", "remoteDockerHost",
    "nonLoopbackTcpDockerHost", "wslUnsupportedInDaemon", "wslPortUnreachable", "containerNotRunning");

template <>
inline constexpr auto record<ipc::TunnelTarget> = record_def<ipc::TunnelTarget>(
    "TunnelTarget", field("hostId", &ipc::TunnelTarget::host_id), field("containerId", &ipc::TunnelTarget::container_id),
    field("containerName", &ipc::TunnelTarget::container_name), field("hostIp", &ipc::TunnelTarget::host_ip),
    field("hostPort", &ipc::TunnelTarget::host_port), field("containerPort", &ipc::TunnelTarget::container_port),
    field("protocol", &ipc::TunnelTarget::protocol), field("eligible", &ipc::TunnelTarget::eligible),
    field("ineligibleReason", &ipc::TunnelTarget::ineligible_reason));

template <>
inline constexpr auto record<ipc::TunnelStatusResult> = record_def<ipc::TunnelStatusResult>(
    "TunnelStatusResult", field("installed", &ipc::TunnelStatusResult::installed),
    field("binaryPath", &ipc::TunnelStatusResult::binary_path), field("version", &ipc::TunnelStatusResult::version),
    field("platformAsset", &ipc::TunnelStatusResult::platform_asset));

template <>
inline constexpr auto record<ipc::TunnelDownloading> = record_def<ipc::TunnelDownloading>(
    "TunnelDownloading", field("bytes", &ipc::TunnelDownloading::bytes), field("total", &ipc::TunnelDownloading::total));

template <>
inline constexpr auto record<ipc::TunnelInstallCompleted> = record_def<ipc::TunnelInstallCompleted>(
    "TunnelInstallCompleted", field("binaryPath", &ipc::TunnelInstallCompleted::binary_path),
    field("version", &ipc::TunnelInstallCompleted::version));

template <>
inline constexpr auto enumeration<ipc::TunnelInstallProgress> =
    internally_tagged("TunnelInstallProgress", "type", &ipc::TunnelInstallProgress::value, "resolvingRelease",
                      "downloading", "verifying", "extracting", "completed");

template <>
inline constexpr auto record<ipc::TunnelResolvingTargets> = record_def<ipc::TunnelResolvingTargets>(
    "TunnelResolvingTargets", field("count", &ipc::TunnelResolvingTargets::count));

template <>
inline constexpr auto record<ipc::TunnelStarting> = record_def<ipc::TunnelStarting>(
    "TunnelStarting", field("hostId", &ipc::TunnelStarting::host_id),
    field("hostIp", &ipc::TunnelStarting::host_ip),
    field("hostPort", &ipc::TunnelStarting::host_port),
    field("containerPort", &ipc::TunnelStarting::container_port));

template <>
inline constexpr auto record<ipc::TunnelActive> =
    record_def<ipc::TunnelActive>("TunnelActive", field("tunnel", &ipc::TunnelActive::tunnel));

template <>
inline constexpr auto record<ipc::TunnelCreateCompleted> = record_def<ipc::TunnelCreateCompleted>(
    "TunnelCreateCompleted", field("activeCount", &ipc::TunnelCreateCompleted::active_count));

template <>
inline constexpr auto enumeration<ipc::TunnelCreateProgress> =
    internally_tagged("TunnelCreateProgress", "type", &ipc::TunnelCreateProgress::value, "resolvingTargets",
                      "installingCloudflared", "starting", "active", "alreadyActive", "completed");

// Compiled once, in tunnel_calls.cpp.
#define TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_RECORDS(X) \
  X(ipc::TunnelInstallParams) \
  X(ipc::TunnelTargetSelector) \
  X(ipc::TunnelCreateParams) \
  X(ipc::TunnelInfo) \
  X(ipc::TunnelTarget) \
  X(ipc::TunnelStatusResult) \
  X(ipc::TunnelDownloading) \
  X(ipc::TunnelInstallCompleted) \
  X(ipc::TunnelResolvingTargets) \
  X(ipc::TunnelStarting) \
  X(ipc::TunnelActive) \
  X(ipc::TunnelCreateCompleted)
#define TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_VARIANTS(X) \
  X(ipc::TunnelInstallProgress) \
  X(ipc::TunnelCreateProgress)
TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
