/*
 * Declares what the managed WSL engine's calls exchange: parameters, status, set-up progress
 * frames, daemon configuration and resource usage. Structs and enumerations come first, followed
 * by the tables that give them JSON names, and tables find enumerators and variant alternatives by
 * position, so both sides must keep the same order. WslEngineStatus is the shared piece: the last
 * set-up frame and the reply to a configuration change both embed it whole. The two list macros at
 * the end are expanded here as extern declarations and in wsl.cpp as the instantiations.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The managed engine's calls without parameters.
struct WslStatusParams {};
// Tables are looked up by type, so each call needs a struct of its own even with nothing to carry;
// a shared one could hold just one record name.
struct WslSetupParams {};
struct WslStartParams {};
struct WslStopParams {};
struct WslReadDaemonConfigParams {};
struct WslResourcesParams {};
struct WslUnregisterParams {};

// The engine's daemon configuration as JSON text; the operation parses it.
struct WslApplyDaemonConfigParams {
  // The JSON travels as a string inside JSON, for example {"config":"{\"debug\":true}"}. Reading
  // this record accepts any string, so malformed configuration text shows up later, when the
  // operation parses it.
  std::string config;
  friend bool operator==(const WslApplyDaemonConfigParams&, const WslApplyDaemonConfigParams&) = default;
};

// The sub-step of the package installation an output line belongs to.
enum class WslSetupPhase { InstallingDocker, InstallingSocat, InstallingCompose, ConfiguringDaemon };

// Why the managed engine is not healthy.
enum class WslHealthReason { PingFailed, DockerInfoFailed, ProcessMissing, Timeout, VmStopped };

// The lifecycle state of the managed engine daemon.
enum class WslDaemonState { Idle, Starting, Running, Degraded, Stopping };

// The managed engine's status; every key is always written.
struct WslEngineStatus {
  // The defaults describe an engine of which nothing has been found yet, so a probe that stops
  // early leaves the remaining flags false.
  bool wsl_installed = false;
  bool vm_platform_enabled = false;
  bool distro_exists = false;
  bool distro_running = false;
  bool dockerd_running = false;
  bool socat_running = false;
  std::optional<std::string> docker_version;
  // None is written as null. The type limits a port to 65535.
  std::optional<std::uint16_t> port;
  bool healthy = false;
  // Nothing in the type ties this to healthy; the code that fills in the status has to keep the
  // two consistent.
  std::optional<WslHealthReason> health_reason;
  WslDaemonState daemon_state = WslDaemonState::Idle;
  friend bool operator==(const WslEngineStatus&, const WslEngineStatus&) = default;
};

// One output line of the package installation.
struct WslInstallingPackages {
  // The default is a real phase, so a forgotten assignment cannot be told from docker being
  // installed.
  WslSetupPhase phase = WslSetupPhase::InstallingDocker;
  std::string line;
  friend bool operator==(const WslInstallingPackages&, const WslInstallingPackages&) = default;
};

struct WslSetupCompleted {
  WslEngineStatus status;
  friend bool operator==(const WslSetupCompleted&, const WslSetupCompleted&) = default;
};

// One frame of the set-up stream, tagged by "type".
struct WslSetupProgress {
  // The index, not the type, tells the frames apart, because std::monostate occurs three times.
  // std::get<std::monostate> or assigning a monostate would not compile; a frame without content
  // is built by index, for example std::in_place_index<3> for startingDaemon. A
  // default-constructed frame has index 0, detecting. Moving an alternative means moving its name
  // in the table below as well.
  std::variant<std::monostate,  // detecting
               std::monostate,  // importingDistro
               WslInstallingPackages,
               std::monostate,  // startingDaemon
               WslSetupCompleted>
      value;
  friend bool operator==(const WslSetupProgress&, const WslSetupProgress&) = default;
};

// What applying a new daemon configuration did.
enum class WslApplyDaemonConfigOutcome { Applied, RolledBack, RollbackFailedOriginalLost, RollbackFailedOriginalIntact };

// The engine's daemon configuration file as read from the distro.
struct WslDaemonConfigResponse {
  // A default-constructed nlohmann::json is null, so an unset config looks the same as one that
  // was read as null; raw is what tells a missing file apart.
  nlohmann::json config;  // any value, null included
  std::optional<std::string> raw;  // none when there is no file
  bool corrupt = false;
  friend bool operator==(const WslDaemonConfigResponse&, const WslDaemonConfigResponse&) = default;
};

struct WslApplyDaemonConfigResponse {
  // The default already reports success, so a path that fails must set the outcome explicitly.
  WslApplyDaemonConfigOutcome outcome = WslApplyDaemonConfigOutcome::Applied;
  // The full status rather than a change against an earlier one, so a client can replace what it
  // holds.
  WslEngineStatus status;
  std::optional<std::string> dockerd_log_tail;
  friend bool operator==(const WslApplyDaemonConfigResponse&, const WslApplyDaemonConfigResponse&) = default;
};

// One process of the distro; the numbers as the probe prints them.
struct WslProcess {
  std::string name;
  // Kept as text, so the pid crosses as "42" in quotes and a reader that needs a number has to
  // convert it; the same goes for memory_kb.
  std::string pid;
  std::string memory_kb;
  friend bool operator==(const WslProcess&, const WslProcess&) = default;
};

struct WslResourceUsage {
  // Memory figures are JSON numbers, in contrast to the disk figures below.
  std::uint64_t memory_total_mb = 0;
  std::uint64_t memory_used_mb = 0;
  // Text that carries its own unit, such as "20G" or "15%", so it can be shown as it is but not
  // used in arithmetic without parsing.
  std::string disk_total;
  std::string disk_used;
  std::string disk_usage_percent;
  std::vector<WslProcess> processes;
  friend bool operator==(const WslResourceUsage&, const WslResourceUsage&) = default;
};

struct WslUnregisterResult {
  // Two separate flags, so a partial result can be expressed: true and false means the distro is
  // gone but the state was not cleared.
  bool distro_removed = false;
  bool state_cleared = false;
  friend bool operator==(const WslUnregisterResult&, const WslUnregisterResult&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// A table without fields still supplies the record's name, which debug_text shows bare, as
// WslStatusParams.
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

// Names are matched to enumerators by position, so the second name belongs to InstallingSocat.
// Reordering one side alone would still compile and put the wrong names on the wire.
template <>
inline constexpr auto enumeration<ipc::WslSetupPhase> = enum_values<ipc::WslSetupPhase>(
    "WslSetupPhase", "installingDocker", "installingSocat", "installingCompose", "configuringDaemon");
template <>
inline constexpr auto enumeration<ipc::WslHealthReason> = enum_values<ipc::WslHealthReason>(
    "WslHealthReason", "pingFailed", "dockerInfoFailed", "processMissing", "timeout", "vmStopped");
// The first name is the text of the default state, so a fresh status is written with
// "daemonState":"idle".
template <>
inline constexpr auto enumeration<ipc::WslDaemonState> =
    enum_values<ipc::WslDaemonState>("WslDaemonState", "idle", "starting", "running", "degraded", "stopping");

// The text form writes keys in this order. The value form sorts them, so compare the two as parsed
// JSON, not as strings.
template <>
inline constexpr auto record<ipc::WslEngineStatus> = record_def<ipc::WslEngineStatus>(
    "WslEngineStatus", field("wslInstalled", &ipc::WslEngineStatus::wsl_installed),
    field("vmPlatformEnabled", &ipc::WslEngineStatus::vm_platform_enabled),
    field("distroExists", &ipc::WslEngineStatus::distro_exists),
    field("distroRunning", &ipc::WslEngineStatus::distro_running),
    field("dockerdRunning", &ipc::WslEngineStatus::dockerd_running),
    field("socatRunning", &ipc::WslEngineStatus::socat_running),
    field("dockerVersion", &ipc::WslEngineStatus::docker_version), field("port", &ipc::WslEngineStatus::port),
    field("healthy", &ipc::WslEngineStatus::healthy), field("healthReason", &ipc::WslEngineStatus::health_reason),
    field("daemonState", &ipc::WslEngineStatus::daemon_state));

template <>
inline constexpr auto record<ipc::WslInstallingPackages> = record_def<ipc::WslInstallingPackages>(
    "WslInstallingPackages", field("phase", &ipc::WslInstallingPackages::phase),
    field("line", &ipc::WslInstallingPackages::line));

template <>
inline constexpr auto record<ipc::WslSetupCompleted> =
    record_def<ipc::WslSetupCompleted>("WslSetupCompleted", field("status", &ipc::WslSetupCompleted::status));

// One name per alternative of value, in the same order. The fields of a frame with content sit
// beside the tag, as in {"type":"completed","status":{...}}, so a record used as an alternative
// must not have a field named type of its own.
template <>
inline constexpr auto enumeration<ipc::WslSetupProgress> =
    internally_tagged("WslSetupProgress", "type", &ipc::WslSetupProgress::value, "detecting", "importingDistro",
                      "installingPackages", "startingDaemon", "completed");

// The last two names differ in what became of the original configuration, so swapping them would
// tell a client that a lost file is intact.
template <>
inline constexpr auto enumeration<ipc::WslApplyDaemonConfigOutcome> =
    enum_values<ipc::WslApplyDaemonConfigOutcome>("WslApplyDaemonConfigOutcome", "applied", "rolledBack",
                                                  "rollbackFailedOriginalLost", "rollbackFailedOriginalIntact");

// Both config and raw can be null on the wire: config because it holds any JSON value, raw because
// it is an option.
template <>
inline constexpr auto record<ipc::WslDaemonConfigResponse> = record_def<ipc::WslDaemonConfigResponse>(
    "WslDaemonConfigResponse", field("config", &ipc::WslDaemonConfigResponse::config),
    field("raw", &ipc::WslDaemonConfigResponse::raw), field("corrupt", &ipc::WslDaemonConfigResponse::corrupt));

template <>
inline constexpr auto record<ipc::WslApplyDaemonConfigResponse> = record_def<ipc::WslApplyDaemonConfigResponse>(
    "WslApplyDaemonConfigResponse", field("outcome", &ipc::WslApplyDaemonConfigResponse::outcome),
    field("status", &ipc::WslApplyDaemonConfigResponse::status),
    field("dockerdLogTail", &ipc::WslApplyDaemonConfigResponse::dockerd_log_tail));

template <>
inline constexpr auto record<ipc::WslProcess> =
    record_def<ipc::WslProcess>("WslProcess", field("name", &ipc::WslProcess::name),
                                field("pid", &ipc::WslProcess::pid), field("memoryKb", &ipc::WslProcess::memory_kb));

// The processes are written through the WslProcess table above, as an array of objects in vector
// order.
template <>
inline constexpr auto record<ipc::WslResourceUsage> = record_def<ipc::WslResourceUsage>(
    "WslResourceUsage", field("memoryTotalMb", &ipc::WslResourceUsage::memory_total_mb),
    field("memoryUsedMb", &ipc::WslResourceUsage::memory_used_mb),
    field("diskTotal", &ipc::WslResourceUsage::disk_total), field("diskUsed", &ipc::WslResourceUsage::disk_used),
    field("diskUsagePercent", &ipc::WslResourceUsage::disk_usage_percent),
    field("processes", &ipc::WslResourceUsage::processes));

template <>
inline constexpr auto record<ipc::WslUnregisterResult> = record_def<ipc::WslUnregisterResult>(
    "WslUnregisterResult", field("distroRemoved", &ipc::WslUnregisterResult::distro_removed),
    field("stateCleared", &ipc::WslUnregisterResult::state_cleared));

// Compiled once, in wsl.cpp.
#define TIDEWHARF_IPC_TYPES_WSL_RECORDS(X) \
  X(ipc::WslStatusParams) \
  X(ipc::WslSetupParams) \
  X(ipc::WslStartParams) \
  X(ipc::WslStopParams) \
  X(ipc::WslReadDaemonConfigParams) \
  X(ipc::WslResourcesParams) \
  X(ipc::WslUnregisterParams) \
  X(ipc::WslApplyDaemonConfigParams) \
  X(ipc::WslEngineStatus) \
  X(ipc::WslInstallingPackages) \
  X(ipc::WslSetupCompleted) \
  X(ipc::WslDaemonConfigResponse) \
  X(ipc::WslApplyDaemonConfigResponse) \
  X(ipc::WslProcess) \
  X(ipc::WslResourceUsage) \
  X(ipc::WslUnregisterResult)
// Variants have a list of their own because they are declared and instantiated by a different pair
// of macros. The records a variant holds, such as WslSetupCompleted, still belong in the record
// list.
#define TIDEWHARF_IPC_TYPES_WSL_VARIANTS(X) \
  X(ipc::WslSetupProgress)
// Both lists are expanded after the tables, since a specialization has to be declared before the
// first use that would instantiate it.
TIDEWHARF_IPC_TYPES_WSL_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_WSL_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
