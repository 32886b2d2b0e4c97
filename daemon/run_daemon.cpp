#include "daemon/run_daemon.hpp"
#include "daemon/tunnel_plugins.hpp"

#include <malloc.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <system_error>

#include <boost/asio/this_coro.hpp>

#include "core/async/special_file.hpp"
#include "core/backend_host/lifecycle.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/db/worker.hpp"
#include "core/image/export_journal.hpp"
#include "core/registry_http/transfer_threads.hpp"
#include "core/wsl/lifecycle.hpp"
#include "daemon/adapters/ssh_forward.hpp"
#include "daemon/alerts_worker.hpp"
#include "daemon/backup_recovery.hpp"
#include "daemon/context.hpp"
#include "daemon/daemon_error.hpp"
#include "daemon/discovery.hpp"
#include "daemon/main_wait.hpp"
#include "daemon/rpc_server.hpp"
#include "daemon/runtime_lock.hpp"
#include "daemon/sampler_worker.hpp"
#include "daemon/scheduler_worker.hpp"
#include "daemon/settings.hpp"
#include "daemon/trivy_scan.hpp"
#include "platform/data_dir.hpp"

namespace tidewharf::daemon {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::backend_host::DaemonLifecycle;

namespace {

// The scan kills its scanner and waits up to 2 s for it; a little more for
// the task to end after that.
constexpr std::chrono::milliseconds kTrivyScanSettleBound{3000};
// How long the exit waits for the threads of downloads once stopped (each
// sees its stop within about a second).
constexpr std::chrono::milliseconds kTransferStopBound{3000};

// A warning event with its message and error; the daemon installs no sink,
// so it is recorded only where a sink has been added.
void warn(const char* message, const std::exception& error) {
  const auto* daemon_error = dynamic_cast<const DaemonError*>(&error);
  runtime_logger()->warn("message={} error={}", message, daemon_error ? daemon_error->report() : cause_text(error));
}

std::unique_ptr<BackgroundWorker> start_worker(const DaemonPlugins& plugins, WorkerSlot slot,
                                               const WorkerStart& start) {
  auto it = plugins.workers.find(slot);
  if (it == plugins.workers.end() || !it->second) return nullptr;
  return it->second(start);
}

// How the server task ended, as the run's result.
std::optional<DaemonError> server_result(const ServerCompletion& completion) {
  if (completion.task_failure) return DaemonError::wrap("daemon server task join failed", completion.task_failure);
  if (completion.server_error) {
    return DaemonError::wrap("daemon server exited with error", boost::system::system_error(completion.server_error));
  }
  return std::nullopt;
}

DbHandle open_db_handle(const fs::path& db_path) {
  try {
    return std::make_shared<core::db::DbWorker>(db_path);
  } catch (const std::system_error& e) {
    // The worker thread could not be made: not a start-up failure but a fault.
    if (e.code() == std::errc::resource_unavailable_try_again) throw;
    throw DaemonError(std::string("open daemon db handle: ") + e.what());
  } catch (const std::exception& e) {
    throw DaemonError(std::string("open daemon db handle: ") + e.what());
  }
}

}  // namespace

std::shared_ptr<spdlog::logger> runtime_logger() {
  static const auto logger = std::make_shared<spdlog::logger>(kRuntimeLogger);
  return logger;
}

fs::path resolve_data_dir() {
  if (const char* dir = std::getenv("TIDEWHARF_APP_DATA_DIR")) return fs::path(dir);
  if (auto dir = platform::user_data_dir()) return *dir;
  throw DaemonError("data_dir missing");
}

asio::awaitable<std::chrono::steady_clock::time_point> run_daemon(fs::path data_dir, DaemonPlugins plugins,
                                                                  asio::any_io_executor workers) {
  // 1-3: data folder, schema, the database handle.
  ensure_app_data_dir(data_dir);
  const fs::path db_path = data_dir / core::db::kDatabaseFileName;
  try {
    core::db::run_db_migrations(db_path);
  } catch (const std::exception& e) {
    throw DaemonError(std::string("baseline reconcile tidewharf.db: ") + e.what());
  }
  DbHandle db = open_db_handle(db_path);

  // 4-5: the runtime lock, then the context. Leaving by an exception from
  // here on releases the lock.
  auto lock = std::make_unique<RuntimeLock>(acquire_runtime_lock(runtime_lock_path(data_dir)));
  const DaemonContext context = build_daemon_context(data_dir, db);

  // 6-7: what an earlier daemon left behind: first the partial files of
  // its image exports, before any export of this daemon can begin.
  core::image::remove_interrupted_exports(core::image::daemon_export_journal_dir(data_dir));
  if (plugins.recover_tunnels) {
    try {
      plugins.recover_tunnels(context);
    } catch (const std::exception& e) {
      throw DaemonError::wrap("recover daemon tunnels", e);
    }
  }
  if (plugins.recover_wsl_engine) {
    try {
      co_await plugins.recover_wsl_engine(context);
    } catch (const std::exception& e) {
      warn("wsl recover on daemon start failed", e);
    }
  }

  // 8: idle tracking; the start-up itself counts as one activity.
  const auto idle_timeout = read_idle_timeout_env();
  auto lifecycle = core::backend_host::new_daemon_lifecycle(idle_timeout);
  core::backend_host::install_lifecycle_handle(lifecycle);
  std::optional<core::backend_host::ActivityGuard> startup_activity = lifecycle->begin_activity();

  // 9-13: the workers that run before the server.
  const WorkerStart start{.context = context,
                          .lifecycle = lifecycle,
                          .shutdown_grace = read_shutdown_grace_env(),
                          .executor = workers,
                          .alert_engine = std::make_shared<const AlertEngineDeps>(build_alert_engine_deps(context))};
  auto scheduler = start_worker(plugins, WorkerSlot::Scheduler, start);
  auto alerts = start_worker(plugins, WorkerSlot::AlertsEvents, start);
  auto sampler = start_worker(plugins, WorkerSlot::Sampler, start);
  auto backups = start_worker(plugins, WorkerSlot::BackupRecovery, start);

  // 14: bind, publish, then serve: a client that reads the file and connects
  // at once is queued by the system until the server accepts.
  std::optional<BoundListener> listener;
  try {
    listener.emplace(bind_loopback_listener());
  } catch (const std::system_error& e) {
    throw DaemonError(e.code().message());
  }
  const fs::path discovery_path = discovery_file_path(data_dir);
  write_discovery_file(discovery_path, build_discovery_record(context, listener->port()));
  ServerFactory server_factory = plugins.server ? plugins.server : make_rpc_server_factory(daemon_rpc_serving());
  const auto main_executor = co_await asio::this_coro::executor;
  auto server = spawn_backend_server(workers, main_executor, server_factory(std::move(*listener), clone_daemon_context(context)));

  // 15-16: the watcher, then the idle countdown starts.
  auto watcher = start_worker(plugins, WorkerSlot::TunnelWatcher, start);
  startup_activity.reset();
  // What the start-up only passed through leaves about two thirds of the
  // main heap free but resident, in holes the allocator does not give back
  // by itself; the daemon then idles for hours on what is left in use.
  ::malloc_trim(0);

  const WaitOutcome outcome = co_await wait_for_shutdown_signal(*lifecycle, *server);
  const auto stop_began = std::chrono::steady_clock::now();

  std::optional<DaemonError> server_error;
  switch (outcome.kind) {
    case WaitOutcome::Kind::CtrlC:
      if (outcome.ctrl_c_error) throw *outcome.ctrl_c_error;
      [[fallthrough]];
    case WaitOutcome::Kind::IdleTimeout: {
      server->shutdown();
      // The server lets its calls in progress finish: one that waits on a
      // pipe's other end (an export to a pipe nobody reads) or on an SSH
      // host that does not answer would never finish by itself. Those
      // waits end now, and so do those the calls begin later.
      core::async::stop_special_file_waits(workers);
      context.shared().connect_stop->fire();
      const std::optional<ServerCompletion> completion =
          co_await server->completion_within(core::backend_host::kServerStopBound);
      if (completion) {
        server_error = server_result(*completion);
      } else {
        // What it still runs is dropped at the exit (daemon_main).
        runtime_logger()->warn("the daemon server did not stop within {} s", core::backend_host::kServerStopBound.count());
      }
      break;
    }
    case WaitOutcome::Kind::ServerExited:
      if (outcome.server.task_failure) throw *server_result(outcome.server);
      server_error = server_result(outcome.server);
      break;
  }

  // The orderly shutdown, in its fixed order.
  if (watcher) watcher->request_stop();
  if (alerts) alerts->request_stop();
  if (watcher) co_await watcher->join();
  if (sampler) {
    sampler->request_stop();
    co_await sampler->join();
  }
  if (alerts) co_await alerts->join();
  if (scheduler) {
    scheduler->request_stop();
    co_await scheduler->join();
  }
  if (backups) {
    backups->request_stop();
    co_await backups->join();
  }
  // A running scan is stopped once the scheduler is done and before the
  // tunnels close; its scanner is gone before the daemon is.
  co_await cancel_running_trivy_scan(context.shared().trivy_scan_slot);
  co_await settle_trivy_scans(context.shared().trivy_scan_slot, kTrivyScanSettleBound);
  std::optional<DaemonError> tunnel_error;
  if (plugins.close_tunnels) {
    try {
      co_await plugins.close_tunnels(context);
    } catch (const std::exception& e) {
      tunnel_error = DaemonError::wrap("close managed daemon tunnels", e);
    }
  }
  if (plugins.stop_wsl_health_monitor) co_await plugins.stop_wsl_health_monitor(context);
  co_await adapters::stop_all_forwards(context.shared());
  const std::size_t transfers_left = co_await core::registry_http::stop_transfer_threads_async(kTransferStopBound);
  if (transfers_left > 0) runtime_logger()->warn("Downloads still running at exit: {}", transfers_left);

  std::error_code ignored;
  fs::remove(discovery_path, ignored);
  core::backend_host::clear_lifecycle_handle();
  lock.reset();

  if (server_error) throw *server_error;
  if (tunnel_error) throw *tunnel_error;
  co_return stop_began;
}

DaemonPlugins default_daemon_plugins() {
  DaemonPlugins plugins{
      .recover_wsl_engine = [](const DaemonContext& context) -> boost::asio::awaitable<void> {
        co_await core::wsl::recover_wsl_engine(context.shared().wsl_engine);
      },
      .stop_wsl_health_monitor = [](const DaemonContext& context) -> boost::asio::awaitable<void> {
        co_await core::wsl::stop_wsl_health_monitor(context.shared().wsl_engine);
      },
      .server = make_rpc_server_factory(daemon_rpc_serving())};
  plugins.workers[WorkerSlot::Scheduler] = scheduler_worker_factory();
  plugins.workers[WorkerSlot::AlertsEvents] = alerts_events_worker_factory();
  plugins.workers[WorkerSlot::Sampler] = sampler_worker_factory();
  plugins.workers[WorkerSlot::BackupRecovery] = backup_recovery_factory();
  add_tunnel_plugins(plugins);
  return plugins;
}

}  // namespace tidewharf::daemon
