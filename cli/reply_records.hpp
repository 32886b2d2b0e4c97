#pragma once

// The replies the command line reads into typed records before printing:
// the WSL engine's status, configuration and resources, the backup targets
// of a container, tunnel targets and tunnels, and log lines. Each reads an
// object by member names or an array by position. A reply the RPC records
// already declare is read as that record; the rest only the command line
// reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "ipc_types/backup_preview.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "ipc_types/wsl.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::cli {

using ipc::BindMountBackupInfo;
using ipc::BindMountKind;
using ipc::LogLine;
using ipc::TunnelIneligibleReason;
using ipc::TunnelInfo;
using ipc::TunnelTarget;
using ipc::VolumeBackupInfo;
using ipc::WslDaemonState;
using ipc::WslEngineStatus;
using ipc::WslHealthReason;

enum class WslApplyDaemonConfigOutcome { Applied, RolledBack, RollbackFailedOriginalLost, RollbackFailedOriginalIntact };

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

struct BackupTargetsPreview {
  std::vector<VolumeBackupInfo> volumes;
  std::vector<BindMountBackupInfo> bind_mounts;
};

// A reply value as the record T (a list reply: std::vector<T>). Throws
// json_error with the reader's message.
template <class T>
T read_reply_record(const nlohmann::json& value) {
  try {
    return ::tidewharf::json::read_value<T>(value);
  } catch (const ::tidewharf::json::Error& e) {
    throw CliError::json(e.what());
  }
}

}  // namespace tidewharf::cli

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<cli::WslApplyDaemonConfigOutcome> =
    enum_values<cli::WslApplyDaemonConfigOutcome>("WslApplyDaemonConfigOutcome", "applied", "rolledBack",
                                                  "rollbackFailedOriginalLost", "rollbackFailedOriginalIntact");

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
inline constexpr auto record<cli::BackupTargetsPreview> = record_def<cli::BackupTargetsPreview>(
    "BackupTargetsPreview", field("volumes", &cli::BackupTargetsPreview::volumes),
    field("bindMounts", &cli::BackupTargetsPreview::bind_mounts));

// Compiled once, in reply_records.cpp.
#define TIDEWHARF_CLI_REPLY_RECORDS_RECORDS(X) \
  X(cli::WslDaemonConfigResponse) \
  X(cli::WslApplyDaemonConfigResponse) \
  X(cli::WslProcess) \
  X(cli::WslResourceUsage) \
  X(cli::BackupTargetsPreview)
TIDEWHARF_CLI_REPLY_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
