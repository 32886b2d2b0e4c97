#pragma once

// The background tasks the set-up starts: taking over the WSL engine an
// earlier run left running, retiring idle SSH-forward clients, closing the
// tunnels of containers that have gone, and the two periodic timers under
// them. Each handles and logs its own failures.

#include <chrono>
#include <filesystem>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "gui/state/app_state.hpp"

namespace tidewharf::gui::lifecycle {

// Runs `pass` at once and then every `period` counted from the start; passes
// missed while one ran follow at once, one after the other. Never ends.
boost::asio::awaitable<void> run_every(std::chrono::milliseconds period,
                                       std::function<boost::asio::awaitable<void>()> pass);

// The program's own WSL engine: the root file system archive below the
// resource folder, and the shared runtime over this machine's tools.
std::filesystem::path wsl_rootfs_path(const std::filesystem::path& resource_dir);
state::WslRuntime new_wsl_runtime(const std::filesystem::path& data_dir, const std::filesystem::path& rootfs);

// Adopts the engine "wsl-state.json" records as running (logging its port)
// and removes a file that records anything else. An unreadable file, or one
// that cannot be removed, is left as it is, silently.
boost::asio::awaitable<void> recover_wsl_daemon_at_startup(state::WslRuntime runtime);

// The readings of a monotonic clock; tests give their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A forward client is idle once its connection went unused for longer than
// this, or was never used.
inline constexpr std::chrono::seconds kIdleForwardLimit{300};
inline constexpr std::chrono::seconds kIdleForwardPeriod{60};

// One pass: removes the idle forward clients other than the current
// connection's, with that connection's per-connection entries, then stops
// each outside the locks and logs how it went.
boost::asio::awaitable<void> idle_forward_client_pass(const state::AppState& state, const MonotonicClock& now);
boost::asio::awaitable<void> idle_forward_client_cleanup(state::AppState state, MonotonicClock now,
                                                         std::chrono::milliseconds period = kIdleForwardPeriod);

inline constexpr std::chrono::seconds kTunnelSweepPeriod{30};

// One pass: closes the tunnels whose container the engine says is gone or
// no longer running; a tunnel whose engine gives no such answer stays. No
// tunnel manager: nothing to do.
boost::asio::awaitable<void> tunnel_exit_watch_pass(const state::AppState& state);
boost::asio::awaitable<void> tunnel_exit_watch_task(state::AppState state,
                                                    std::chrono::milliseconds period = kTunnelSweepPeriod);

// The engine-event half of the same watcher: closes the tunnels of the
// container on every host that has one for it, logging a host whose close
// fails and going on. No tunnel manager: nothing to do.
boost::asio::awaitable<void> close_exited_container_tunnels(state::AppState state, std::string container_id);

// Installs the program's tunnel manager ("bin" of the data folder holds the
// executable, "tunnels.json" lies beside it) unless the state holds one, and
// takes over the tunnels an earlier run left; a failure is logged. A
// missing executable is installed from the release feed (the daemon's
// feed settings apply).
boost::asio::awaitable<void> recover_persisted_tunnels(std::filesystem::path data_dir, state::AppState state);

}  // namespace tidewharf::gui::lifecycle
