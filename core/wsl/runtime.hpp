#pragma once

// The managed engine's one shared handle per process: where its state file
// lives, the command runner every engine command goes through, and the small
// daemon record (lifecycle state, relay port, the running health monitor's
// stop handle) behind one asynchronous lock. Copies share everything. The
// lock is only ever held to read or write the record, never across a command.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::core::wsl {

using ipc::WslDaemonState;

// The distro every engine command addresses.
inline constexpr std::string_view kWslDistro = "tidewharf-backend";

struct WslCommandOutput {
  std::string stdout_text;
  std::string stderr_text;
  bool success = false;  // the exit code was 0
};

// Runs the engine's tools. Both operations throw CoreApiError: Io when the
// program cannot be started, Other with the time-out text when a run passes
// its limit (the run is killed first). A non-zero exit is no error.
class WslCommandRunner {
 public:
  virtual ~WslCommandRunner() = default;
  virtual boost::asio::awaitable<WslCommandOutput> run_command(std::string program, std::vector<std::string> args,
                                                               std::chrono::milliseconds timeout) = 0;
  // Starts the program and returns without waiting for it.
  virtual boost::asio::awaitable<void> spawn_detached(std::string program, std::vector<std::string> args) = 0;
};

// The pauses and limits of the start sequence, the monitor and the set-up.
// The defaults are the ones the engine runs with; tests shorten them.
struct WslTimings {
  std::chrono::milliseconds socket_pause{500};
  std::chrono::milliseconds socat_pause{250};
  std::chrono::milliseconds reach_connect_limit{1000};
  std::chrono::milliseconds reach_pause{1000};
  std::chrono::milliseconds monitor_period{10000};
  std::chrono::milliseconds ping_limit{2000};
  std::chrono::milliseconds docker_info_deadline{2000};
  // The set-up's two long steps: the distro import and the package install.
  std::chrono::milliseconds import_limit{120000};
  std::chrono::milliseconds install_limit{300000};
};

struct WslRuntimeConfig {
  std::filesystem::path data_dir;     // holds "wsl-state.json"
  std::filesystem::path rootfs_path;  // the distro's root file system archive
  WslTimings timings;
};

namespace detail {
struct MonitorStop;
struct WslShared;
}  // namespace detail

struct WslDaemonSnapshot {
  std::optional<std::uint16_t> port;
  WslDaemonState state = WslDaemonState::Idle;
};

class WslRuntime {
 public:
  // An idle record: no port, no monitor. A null runner is one without a
  // tools folder: every command fails with Io.
  WslRuntime(WslRuntimeConfig config, std::shared_ptr<WslCommandRunner> runner);

  const WslRuntimeConfig& config() const;
  WslCommandRunner& runner() const;

  // Held by a start or restart that launches the engine, across its job:
  // each launch first kills whatever engine runs, so two must never overlap.
  core::async::AsyncMutex& launch_lock() const;

  std::shared_ptr<detail::WslShared> shared() const { return shared_; }

 private:
  std::shared_ptr<detail::WslShared> shared_;
};

// "Idle", "Starting", ...: the names the transition error prints.
std::string_view wsl_daemon_state_name(WslDaemonState state);
// Whether the record may move from one state to the other by a transition.
bool wsl_transition_allowed(WslDaemonState from, WslDaemonState to);

// Checks and stores the move under one hold of the lock; a refused move
// throws CoreApiError Other "invalid WSL daemon state transition: A -> B"
// and changes nothing.
boost::asio::awaitable<void> transition_wsl_daemon_state(const WslRuntime& runtime, WslDaemonState to);
boost::asio::awaitable<WslDaemonSnapshot> wsl_daemon_snapshot(const WslRuntime& runtime);
// Direct stores that bypass the table: a finished start (port, running) and
// a finished stop (no port, idle).
boost::asio::awaitable<void> store_wsl_daemon_running(const WslRuntime& runtime, std::uint16_t port);
boost::asio::awaitable<void> store_wsl_daemon_idle(const WslRuntime& runtime);

// Ends the running health monitor, if any.
boost::asio::awaitable<void> stop_wsl_health_monitor(const WslRuntime& runtime);
// Ends any running monitor and starts a fresh one on the caller's executor.
boost::asio::awaitable<void> restart_wsl_health_monitor(const WslRuntime& runtime);
// How many monitors run now (at most one); for tests and diagnostics.
int running_wsl_health_monitors(const WslRuntime& runtime);

}  // namespace tidewharf::core::wsl
