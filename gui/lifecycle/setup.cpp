/*
 * Brings the desktop program up in a fixed order, with default_setup_steps supplying the real work
 * and setup_app the sequence. Some steps are awaited: they run on the runtime while the calling
 * thread blocks, and what they throw ends the start. The others are handed to the state's long
 * tasks and left running, so their later failures do not reach the set-up. The shortcut and the
 * tray are optional: their shell errors are logged and the sequence goes on. The order matters,
 * since later steps rely on the WSL runtime, the endpoint and the recovered tunnels being in
 * place.
 */
#include "gui/lifecycle/setup.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "core/image/export_journal.hpp"
#include "gui/commands/apps/apps_startup.hpp"
#include "gui/commands/backup/backup_recovery.hpp"
#include "gui/commands/logs/events.hpp"
#include "gui/commands/local_domain/local_domain.hpp"
#include "gui/commands/main_window.hpp"
#include "gui/commands/engine/stale_helpers.hpp"
#include "gui/lifecycle/lifecycle_log.hpp"
#include "gui/lifecycle/maintenance.hpp"
#include "gui/lifecycle/startup.hpp"
#include "gui/lifecycle/window_specs.hpp"
#include "gui/spotlight/spotlight.hpp"
#include "gui/state/daemon_access.hpp"
#include "gui/tray/tray.hpp"

namespace tidewharf::gui::lifecycle {

namespace asio = boost::asio;

namespace {

// Runs the task on the runtime and waits for it; get() rethrows what the task threw on the calling
// thread. Called from the runtime's only thread it would wait for itself for ever.
template <class T>
T block_on(const asio::any_io_executor& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime, std::move(task), asio::use_future).get();
}

// Swallows shell errors only; any other exception still leaves the handler.
template <class Op>
void tolerate_window_failure(Op&& op) {
  try {
    op();
  } catch (const shell::ShellError&) {
    // A window that cannot do this stays as it was; nothing depends on it.
  }
}

// A list of link URLs brings the main window forward; the links themselves
// are the front-end's. Anything else is no deep link.
void on_deep_link(const std::weak_ptr<shell::AppHandle>& weak, std::string_view payload) {
  // Without exceptions a text that does not parse gives a discarded value, which is no array, so
  // bad JSON leaves by the same test as an object or a number.
  const nlohmann::json links = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!links.is_array() || links.empty()) return;
  for (const auto& link : links) {
    // One entry that is not a string rejects the whole list, even when links came before it.
    if (!link.is_string()) return;
  }
  const std::shared_ptr<shell::AppHandle> app = weak.lock();
  if (!app) return;
  const std::shared_ptr<shell::AppWindow> main = app->get_window("main");
  if (!main) return;
  // Each is tried whatever the one before it did.
  tolerate_window_failure([&] { main->show(); });
  tolerate_window_failure([&] { main->unminimize(); });
  tolerate_window_failure([&] { main->set_focus(); });
}

// Finds the shortcut's text in persist.json in the data folder. Without a data folder the default
// is used and nothing is logged.
std::string persisted_spotlight_shortcut(const shell::AppHandle& app) {
  std::filesystem::path data_dir;
  try {
    data_dir = app.app_data_dir();
  } catch (const shell::ShellPathError&) {
    // No folder, no settings: the default keys.
    return kDefaultSpotlightShortcut;
  }
  return read_spotlight_shortcut(data_dir / "persist.json");
}

// Either kind of failure becomes one warning, and the program starts without the shortcut. Other
// exceptions are not caught and end the start.
void register_palette_shortcut(shell::AppHandle& app) {
  const std::string text = persisted_spotlight_shortcut(app);
  std::optional<std::string> failure;
  try {
    spotlight::register_spotlight_shortcut(app, text);
  } catch (const shortcut::ShortcutError& e) {
    failure = e.what();
  } catch (const shell::ShellError& e) {
    failure = e.what();
  }
  if (failure) lifecycle_lib_log()->warn("Failed to register spotlight shortcut: {}", *failure);
}

void create_tray(const AppPtr& app, const boost::asio::any_io_executor& runtime) {
  try {
    tray::init_tray(app, runtime);
  } catch (const shell::ShellError& e) {
    lifecycle_lib_log()->error("Failed to initialize system tray: {}", e.what());
    return;
  }
  // Set only once the tray exists; after a failure the flag keeps its earlier value.
  commands::tray_ready.store(true);
}

}  // namespace

SetupSteps default_setup_steps() {
  // Taken when the table is built, before any step runs, so the helper cleanup gets a time that
  // lies before everything the set-up itself starts.
  const auto program_started = std::chrono::system_clock::now();
  SetupSteps steps;
  // The parameters are taken by value and so live in the coroutine's frame; `state` stays valid
  // until the awaited bootstrap has finished.
  steps.daemon_bootstrap = [](AppPtr app, state::AppState state,
                               std::filesystem::path data_dir) -> asio::awaitable<void> {
    co_await state::daemon_bootstrap_task(state, std::move(app), std::move(data_dir));
  };
  steps.wsl_runtime = new_wsl_runtime;
  steps.remove_interrupted_exports = [](const std::filesystem::path& data_dir) {
    core::image::remove_interrupted_exports(core::image::desktop_export_journal_dir(data_dir));
  };
  steps.start_ipc_server = [](AppPtr app, state::AppState state) {
    return ipc::start_ipc_server(std::move(app), std::move(state));
  };
  steps.recover_tunnels = recover_persisted_tunnels;
  steps.recover_wsl_daemon = recover_wsl_daemon_at_startup;
  steps.watch_shutdown_signal = watch_shutdown_signal;
  steps.local_domains_startup = commands::local_domains_startup;
  steps.apps_startup_maintenance = commands::apps_startup_maintenance;
  steps.events_monitor = [](AppPtr app, state::AppState state) {
    commands::BackendMonitorSettings settings;
    // An engine event that ends a container closes its tunnels at once.
    settings.close_tunnels = [state](const std::string& container_id) {
      return close_exited_container_tunnels(state, container_id);
    };
    return commands::run_backend_event_monitoring(std::move(app), std::move(state), std::move(settings));
  };
  steps.idle_forward_cleanup = [](state::AppState state) {
    // The clock is passed in, so a test can choose the age of a client; the program uses the real
    // steady clock.
    return idle_forward_client_cleanup(std::move(state), std::chrono::steady_clock::now);
  };
  steps.tunnel_exit_watch = [](state::AppState state) { return tunnel_exit_watch_task(std::move(state)); };
  steps.recover_interrupted_backups = commands::recover_desktop_backups;
  steps.start_cleanup_stale_helpers = [program_started](const asio::any_io_executor& executor) {
    commands::start_cleanup_stale_helpers_task(executor, program_started);
  };
  return steps;
}

// The calls below stand in the order they have to happen. An exception leaves the tasks already
// started running, so the caller still has to run the shutdown after a failed start.
void setup_app(AppPtr app, state::AppState state, ipc::IpcRuntimeState& ipc, const asio::any_io_executor& runtime,
               const SetupSteps& steps, bool skip_spotlight_shortcut) {
  // Each is stopped and awaited by the exit (shutdown_services).
  auto start = [&runtime, &state](asio::awaitable<void> task, const char* name) {
    state.long_tasks->spawn(runtime, std::move(task), name);
  };

  spdlog::set_level(spdlog::level::info);
  // The main window comes first: if it cannot be made, no step has run and no task has been
  // started.
  app->create_window(main_window_spec());
  // The shell keeps this handler, so it holds the handle weakly; a strong pointer would make the
  // handle own itself and never be freed.
  app->listen("deep-link://new-url", [weak = std::weak_ptr<shell::AppHandle>(app)](std::string_view payload) {
    on_deep_link(weak, payload);
  });

  std::filesystem::path data_dir = app->app_data_dir();
  std::error_code ignored;
  // A folder that cannot be made shows in the steps that need it.
  std::filesystem::create_directories(data_dir, ignored);
  block_on(runtime, steps.daemon_bootstrap(app, state, data_dir));

  {
    data_dir = app->app_data_dir();
    const std::filesystem::path rootfs = wsl_rootfs_path(app->resource_dir());
    const state::WslRuntime wsl = steps.wsl_runtime(data_dir, rootfs);
    // The runtime is installed in the state before its recovery starts, so whatever looks it up
    // during the recovery finds it.
    block_on(runtime, state::set_wsl_runtime(state, wsl));
    start(steps.recover_wsl_daemon(wsl), "recover_wsl_daemon_at_startup");
  }

  steps.remove_interrupted_exports(data_dir);
  // The handle is stored at once, because the shutdown reaches the endpoint through `ipc`. A
  // failure to start is rethrown here and ends the set-up before the palette and the tray exist.
  ipc::store_ipc_server_handle(ipc, block_on(runtime, steps.start_ipc_server(app, state)));
  // The app catalogue's upkeep: stale templates, interrupted deployments.
  start(steps.apps_startup_maintenance(app), "apps_startup_maintenance");
  start(steps.local_domains_startup(app, state), "local_domains_startup");
  start(steps.watch_shutdown_signal(app), "watch_shutdown_signal");

  {
    // Held until the set-up is done, so the palette outlives every step.
    const std::shared_ptr<shell::AppWindow> palette = app->create_window(spotlight_window_spec());
    if (!skip_spotlight_shortcut) register_palette_shortcut(*app);
    create_tray(app, runtime);

    std::optional<std::filesystem::path> tunnel_dir;
    try {
      tunnel_dir = app->app_data_dir();
    } catch (const shell::ShellPathError&) {
      // Without the folder there is nothing to take over.
    }
    // Awaited, so the tunnels of an earlier run are back in the manager before the event monitor
    // and the exit watch below start looking for ended containers.
    if (tunnel_dir) block_on(runtime, steps.recover_tunnels(*tunnel_dir, state));

    start(steps.events_monitor(app, state), "backend_events_monitor_task");
    start(steps.idle_forward_cleanup(state), "idle_forward_client_cleanup");
    start(steps.tunnel_exit_watch(state), "tunnel_exit_watch_task");
    start(steps.recover_interrupted_backups(app, state), "recover_interrupted_backups");
    // Not passed through start(): this step returns nothing to await and puts its own task on the
    // runtime.
    steps.start_cleanup_stale_helpers(runtime);
  }
}

}  // namespace tidewharf::gui::lifecycle
