#pragma once

// The replies the command line reads into typed records before printing:
// the WSL engine's status, configuration and resources, the backup targets
// of a container, tunnel targets and tunnels, and log lines. Each reads an
// object by member names or an array by position.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"

namespace tidewharf::cli {

enum class WslHealthReason { PingFailed, DockerInfoFailed, ProcessMissing, Timeout, VmStopped };
enum class WslDaemonState { Idle, Starting, Running, Degraded, Stopping };
enum class WslApplyDaemonConfigOutcome { Applied, RolledBack, RollbackFailedOriginalLost, RollbackFailedOriginalIntact };
enum class BindMountKind { Directory, File, Other };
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

struct WslEngineStatus {
  bool wsl_installed = false;
  bool vm_platform_enabled = false;
  bool distro_exists = false;
  bool distro_running = false;
  bool dockerd_running = false;
  bool socat_running = false;
  std::optional<std::string> docker_version;
  std::optional<std::uint16_t> port;
  bool healthy = false;
  std::optional<WslHealthReason> health_reason;
  WslDaemonState daemon_state = WslDaemonState::Idle;
};

struct WslDaemonConfigResponse {
  nlohmann::json config;  // any value, null included
  std::optional<std::string> raw;
  bool corrupt = false;
};

struct WslApplyDaemonConfigResponse {
  WslApplyDaemonConfigOutcome outcome = WslApplyDaemonConfigOutcome::Applied;
  WslEngineStatus status;
  std::optional<std::string> dockerd_log_tail;
};

struct WslProcess {
  std::string name;
  std::string pid;
  std::string memory_kb;
};

struct WslResourceUsage {
  std::uint64_t memory_total_mb = 0;
  std::uint64_t memory_used_mb = 0;
  std::string disk_total;
  std::string disk_used;
  std::string disk_usage_percent;
  std::vector<WslProcess> processes;
};

struct VolumeBackupInfo {
  std::string name;
  std::string status;
  std::uint64_t size_bytes = 0;
};

struct BindMountBackupInfo {
  std::uint32_t index = 0;
  std::string host_path;
  std::string container_path;
  bool read_only = false;
  BindMountKind kind = BindMountKind::Other;
  bool included = false;
  std::uint64_t size_bytes = 0;
  std::string status;
};

struct BackupTargetsPreview {
  std::vector<VolumeBackupInfo> volumes;
  std::vector<BindMountBackupInfo> bind_mounts;
};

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
};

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
};

struct LogLine {
  std::string stream;
  std::optional<std::string> timestamp;
  std::string line;
};

// A reply value as the record T (a list reply: std::vector<T>). Throws
// json_error with the reader's message.
template <class T>
T read_reply_record(const nlohmann::json& value) {
  try {
    return json::read_value<T>(value);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
}

}  // namespace tidewharf::cli

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<cli::WslHealthReason> = enum_values<cli::WslHealthReason>(
    "WslHealthReason", "pingFailed", "dockerInfoFailed", "processMissing", "timeout", "vmStopped");
template <>
inline constexpr auto enumeration<cli::WslDaemonState> =
    enum_values<cli::WslDaemonState>("WslDaemonState", "idle", "starting", "running", "degraded", "stopping");
template <>
inline constexpr auto enumeration<cli::WslApplyDaemonConfigOutcome> =
    enum_values<cli::WslApplyDaemonConfigOutcome>("WslApplyDaemonConfigOutcome", "applied", "rolledBack",
                                                  "rollbackFailedOriginalLost", "rollbackFailedOriginalIntact");
template <>
inline constexpr auto enumeration<cli::BindMountKind> =
    enum_values<cli::BindMountKind>("BindMountKind", "directory", "file", "other");
template <>
inline constexpr auto enumeration<cli::TunnelIneligibleReason> = enum_values<cli::TunnelIneligibleReason>(
    "TunnelIneligibleReason", "udp", "missingHostPort", "nonLoopbackBindIp", "remoteDockerHost",
    "nonLoopbackTcpDockerHost", "wslUnsupportedInDaemon", "wslPortUnreachable", "containerNotRunning");

template <>
inline constexpr auto record<cli::WslEngineStatus> = record_def<cli::WslEngineStatus>(
    "WslEngineStatus", field("wslInstalled", &cli::WslEngineStatus::wsl_installed),
    field("vmPlatformEnabled", &cli::WslEngineStatus::vm_platform_enabled),
    field("distroExists", &cli::WslEngineStatus::distro_exists),
    field("distroRunning", &cli::WslEngineStatus::distro_running),
    field("dockerdRunning", &cli::WslEngineStatus::dockerd_running),
    field("socatRunning", &cli::WslEngineStatus::socat_running),
    field("dockerVersion", &cli::WslEngineStatus::docker_version), field("port", &cli::WslEngineStatus::port),
    field("healthy", &cli::WslEngineStatus::healthy), field("healthReason", &cli::WslEngineStatus::health_reason),
    field("daemonState", &cli::WslEngineStatus::daemon_state));

template <>
inline constexpr auto record<cli::WslDaemonConfigResponse> = record_def<cli::WslDaemonConfigResponse>(
    "WslDaemonConfigResponse", field("config", &cli::WslDaemonConfigResponse::config),
    field("raw", &cli::WslDaemonConfigResponse::raw), field("corrupt", &cli::WslDaemonConfigResponse::corrupt));

template <>
inline constexpr auto record<cli::WslApplyDaemonConfigResponse> = record_def<cli::WslApplyDaemonConfigResponse>(
    "WslApplyDaemonConfigResponse", field("outcome", &cli::WslApplyDaemonConfigResponse::outcome),
    field("status", &cli::WslApplyDaemonConfigResponse::status),
    field("dockerdLogTail", &cli::WslApplyDaemonConfigResponse::dockerd_log_tail));

template <>
inline constexpr auto record<cli::WslProcess> =
    record_def<cli::WslProcess>("WslProcess", field("name", &cli::WslProcess::name),
                                field("pid", &cli::WslProcess::pid), field("memoryKb", &cli::WslProcess::memory_kb));

template <>
inline constexpr auto record<cli::WslResourceUsage> = record_def<cli::WslResourceUsage>(
    "WslResourceUsage", field("memoryTotalMb", &cli::WslResourceUsage::memory_total_mb),
    field("memoryUsedMb", &cli::WslResourceUsage::memory_used_mb),
    field("diskTotal", &cli::WslResourceUsage::disk_total), field("diskUsed", &cli::WslResourceUsage::disk_used),
    field("diskUsagePercent", &cli::WslResourceUsage::disk_usage_percent),
    field("processes", &cli::WslResourceUsage::processes));

template <>
inline constexpr auto record<cli::VolumeBackupInfo> = record_def<cli::VolumeBackupInfo>(
    "VolumeBackupInfo", field("name", &cli::VolumeBackupInfo::name), field("status", &cli::VolumeBackupInfo::status),
    field("sizeBytes", &cli::VolumeBackupInfo::size_bytes));

template <>
inline constexpr auto record<cli::BindMountBackupInfo> = record_def<cli::BindMountBackupInfo>(
    "BindMountBackupInfo", field("index", &cli::BindMountBackupInfo::index),
    field("hostPath", &cli::BindMountBackupInfo::host_path),
    field("containerPath", &cli::BindMountBackupInfo::container_path),
    field("readOnly", &cli::BindMountBackupInfo::read_only), field("kind", &cli::BindMountBackupInfo::kind),
    field("included", &cli::BindMountBackupInfo::included), field("sizeBytes", &cli::BindMountBackupInfo::size_bytes),
    field("status", &cli::BindMountBackupInfo::status));

template <>
inline constexpr auto record<cli::BackupTargetsPreview> = record_def<cli::BackupTargetsPreview>(
    "BackupTargetsPreview", field("volumes", &cli::BackupTargetsPreview::volumes),
    field("bindMounts", &cli::BackupTargetsPreview::bind_mounts));

template <>
inline constexpr auto record<cli::TunnelTarget> = record_def<cli::TunnelTarget>(
    "TunnelTarget", field("hostId", &cli::TunnelTarget::host_id),
    field("containerId", &cli::TunnelTarget::container_id),
    field("containerName", &cli::TunnelTarget::container_name), field("hostIp", &cli::TunnelTarget::host_ip),
    field("hostPort", &cli::TunnelTarget::host_port), field("containerPort", &cli::TunnelTarget::container_port),
    field("protocol", &cli::TunnelTarget::protocol), field("eligible", &cli::TunnelTarget::eligible),
    field("ineligibleReason", &cli::TunnelTarget::ineligible_reason));

template <>
inline constexpr auto record<cli::TunnelInfo> = record_def<cli::TunnelInfo>(
    "TunnelInfo", field("id", &cli::TunnelInfo::id), field("hostId", &cli::TunnelInfo::host_id),
    field("containerId", &cli::TunnelInfo::container_id), field("containerName", &cli::TunnelInfo::container_name),
    field("hostIp", &cli::TunnelInfo::host_ip), field("hostPort", &cli::TunnelInfo::host_port),
    field("containerPort", &cli::TunnelInfo::container_port), field("url", &cli::TunnelInfo::url),
    field("pid", &cli::TunnelInfo::pid), field("createdAt", &cli::TunnelInfo::created_at),
    field("managed", &cli::TunnelInfo::managed));

template <>
inline constexpr auto record<cli::LogLine> =
    record_def<cli::LogLine>("LogLine", field("stream", &cli::LogLine::stream),
                             field("timestamp", &cli::LogLine::timestamp), field("line", &cli::LogLine::line));

}  // namespace tidewharf::json
