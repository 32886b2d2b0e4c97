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
#include "ipc_types/discovery.hpp"

namespace tidewharf::cli {

inline constexpr const char* kDiscoveryFileName = "daemon-ipc.json";
inline constexpr const char* kStartLockFileName = "daemon-start.lock";
// Names the daemon executable to start instead of the one found beside us.
inline constexpr const char* kDaemonBinEnv = "TIDEWHARF_DAEMON_BIN";
// How long a start waits for the daemon to answer.
inline constexpr std::chrono::milliseconds kDaemonStartWait{5000};

using ipc::IpcDiscovery;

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

// Makes sure a daemon answers, starting one when needed, waiting up to
// kDaemonStartWait for it; returns the discovery read at the moment it
// answered.
IpcDiscovery ensure_daemon_running();

// Replaces kDaemonStartWait for this process. Only the test build of the
// program calls it: a daemon built with the sanitizers on a busy machine may
// need longer than a user's would.
void set_daemon_start_wait(std::chrono::milliseconds wait);

// The daemon executable to start, given our own executable path and the
// override (TIDEWHARF_DAEMON_BIN) when set.
std::filesystem::path choose_daemon_executable(const std::filesystem::path& own_executable,
                                               const std::optional<std::string>& override_path);

// Whether a start lock with this modification time is still fresh (another
// process is starting the daemon): younger than 5 s in whole seconds, or in
// the future.
bool start_lock_fresh(std::chrono::system_clock::time_point modified, std::chrono::system_clock::time_point now);

}  // namespace tidewharf::cli
