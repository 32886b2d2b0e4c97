#pragma once

// Finding the daemon through its discovery file, checking that it answers,
// and starting it when it does not, under the start lock "daemon-start.lock"
// so that command lines started together launch one daemon between them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_error.hpp"
#include "ipc_types/system.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::cli {

inline constexpr const char* kDiscoveryFileName = "daemon-ipc.json";
inline constexpr const char* kStartLockFileName = "daemon-start.lock";
// Names the daemon executable to start instead of the one found beside us.
inline constexpr const char* kDaemonBinEnv = "TIDEWHARF_DAEMON_BIN";
// How long a start waits for the daemon to answer, in milliseconds (5000 when
// unset or unusable). A slow machine, or a sanitised test build, may need more.
inline constexpr const char* kDaemonStartWaitEnv = "TIDEWHARF_CLI_DAEMON_START_WAIT_MS";

// The daemon's discovery record as the command line reads it.
struct IpcDiscovery {
  std::uint32_t version = 0;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::string token;
  std::string started_at;
  std::optional<std::string> gui_version;
  std::optional<std::string> server_version;
  std::optional<std::string> server_kind;
};

// Reads a discovery record from the file's bytes. Throws json_error.
IpcDiscovery parse_ipc_discovery(std::string_view bytes);

// `missing` when the file does not exist, io_error when it cannot be read,
// json_error when it does not decode.
IpcDiscovery read_discovery_file(const std::filesystem::path& path, const CliError& missing);

// The data folder's discovery, daemon_not_running when there is none.
IpcDiscovery read_daemon_discovery();

// GET "/_ipc/ping" with the bearer token. Any answer that reads as a ping
// record counts as alive; everything else is http_error.
ipc::PingResponse ping_daemon(const IpcDiscovery& discovery);

// Makes sure a daemon answers, starting one when needed; returns the
// discovery read at the moment it answered.
IpcDiscovery ensure_daemon_running();

// The daemon executable to start, given our own executable path and the
// override (TIDEWHARF_DAEMON_BIN) when set.
std::filesystem::path choose_daemon_executable(const std::filesystem::path& own_executable,
                                               const std::optional<std::string>& override_path);

// Whether a start lock with this modification time is still fresh (another
// process is starting the daemon): younger than 5 s in whole seconds, or in
// the future.
bool start_lock_fresh(std::chrono::system_clock::time_point modified, std::chrono::system_clock::time_point now);

}  // namespace tidewharf::cli

namespace tidewharf::json {

template <>
inline constexpr auto record<cli::IpcDiscovery> = record_def<cli::IpcDiscovery>(
    "IpcDiscovery", field("version", &cli::IpcDiscovery::version), field("pid", &cli::IpcDiscovery::pid),
    field("port", &cli::IpcDiscovery::port), field("token", &cli::IpcDiscovery::token).redact(),
    field("startedAt", &cli::IpcDiscovery::started_at),
    field("guiVersion", &cli::IpcDiscovery::gui_version).defaulted(),
    field("serverVersion", &cli::IpcDiscovery::server_version).defaulted(),
    field("serverKind", &cli::IpcDiscovery::server_kind).defaulted());

// Compiled once, in daemon_discovery.cpp.
#define TIDEWHARF_CLI_DAEMON_DISCOVERY_RECORDS(X) \
  X(cli::IpcDiscovery)
TIDEWHARF_CLI_DAEMON_DISCOVERY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
