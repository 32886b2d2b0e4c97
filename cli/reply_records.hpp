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
using ipc::WslApplyDaemonConfigOutcome;
using ipc::WslApplyDaemonConfigResponse;
using ipc::WslDaemonConfigResponse;
using ipc::WslDaemonState;
using ipc::WslEngineStatus;
using ipc::WslHealthReason;
using ipc::WslProcess;
using ipc::WslResourceUsage;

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
inline constexpr auto record<cli::BackupTargetsPreview> = record_def<cli::BackupTargetsPreview>(
    "BackupTargetsPreview", field("volumes", &cli::BackupTargetsPreview::volumes),
    field("bindMounts", &cli::BackupTargetsPreview::bind_mounts));

// Compiled once, in reply_records.cpp.
#define TIDEWHARF_CLI_REPLY_RECORDS_RECORDS(X) \
  X(cli::BackupTargetsPreview)
TIDEWHARF_CLI_REPLY_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
