#pragma once

// The set-up the shell runs once before its first event: the two windows,
// deep links, the daemon, the WSL runtime, the local endpoint, the palette's
// shortcut, the tray and the background tasks, in a fixed order. It reaches
// the shell through the AppHandle only, so it runs over the recording shell
// in tests. The steps that reach other subsystems are a table, so a test can
// watch the order and make any of them fail.

#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "gui/ipc/server.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::lifecycle {

using AppPtr = std::shared_ptr<shell::AppHandle>;

struct SetupSteps {
  // Awaited by the set-up.
  std::function<boost::asio::awaitable<void>(AppPtr, state::AppState, std::filesystem::path data_dir)> daemon_bootstrap;
  std::function<state::WslRuntime(const std::filesystem::path& data_dir, const std::filesystem::path& rootfs)> wsl_runtime;
  // Before the local endpoint and the commands: removes what the image
  // exports of a killed run left (core/image/export_journal.hpp).
  std::function<void(const std::filesystem::path& data_dir)> remove_interrupted_exports;
  std::function<boost::asio::awaitable<ipc::IpcServerHandle>(AppPtr, state::AppState)> start_ipc_server;
  std::function<boost::asio::awaitable<void>(std::filesystem::path data_dir, state::AppState)> recover_tunnels;
  // Started and left to run.
  std::function<boost::asio::awaitable<void>(state::WslRuntime)> recover_wsl_daemon;
  std::function<boost::asio::awaitable<void>(AppPtr)> watch_shutdown_signal;
  // Runs once and ends: the legacy migration, the registry, the proxy.
  std::function<boost::asio::awaitable<void>(AppPtr, state::AppState)> local_domains_startup;
  // Runs once and ends: the app catalogue's upkeep.
  std::function<boost::asio::awaitable<void>(AppPtr)> apps_startup_maintenance;
  std::function<boost::asio::awaitable<void>(AppPtr, state::AppState)> events_monitor;
  std::function<boost::asio::awaitable<void>(state::AppState)> idle_forward_cleanup;
  std::function<boost::asio::awaitable<void>(state::AppState)> tunnel_exit_watch;
  // Runs once and ends: undoes what the backups of a killed run left.
  std::function<boost::asio::awaitable<void>(AppPtr, state::AppState)> recover_interrupted_backups;
  // Starts its own task.
  std::function<void(const boost::asio::any_io_executor&)> start_cleanup_stale_helpers;
};

// The program's own steps.
SetupSteps default_setup_steps();

// Runs the set-up on the calling thread, which must not be one of
// `runtime`'s: the awaited steps run there while it blocks. Throws what ends
// the start: ShellPathError when the shell cannot name its data or resource
// folder, ShellError when a window cannot be made, LocalApiError when the
// local endpoint cannot start. A failed daemon bootstrap, shortcut or tray
// is logged and the start goes on. `skip_spotlight_shortcut` leaves the
// palette without its shortcut (the window is still made).
void setup_app(AppPtr app, state::AppState state, ipc::IpcRuntimeState& ipc,
               const boost::asio::any_io_executor& runtime, const SetupSteps& steps = default_setup_steps(),
               bool skip_spotlight_shortcut = false);

}  // namespace tidewharf::gui::lifecycle
