#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "daemon/backend_server.hpp"

namespace tidewharf::core::backend_host {
class DaemonLifecycle;
}  // namespace tidewharf::core::backend_host

namespace tidewharf::daemon {

class DaemonContext;
struct AlertEngineDeps;

// What a background worker receives when the daemon starts it.
struct WorkerStart {
  const DaemonContext& context;
  std::shared_ptr<core::backend_host::DaemonLifecycle> lifecycle;
  // The time the shutdown grants the scheduler's runs.
  std::chrono::nanoseconds shutdown_grace;
  // The worker threads' executor; workers spawn their tasks here.
  boost::asio::any_io_executor executor;
  // The alert engine, built once: the events worker and the sampler's
  // threshold rules share its dispatcher and database handle.
  std::shared_ptr<const AlertEngineDeps> alert_engine;
};

// A running background worker as the daemon holds it. The shutdown first
// asks (request_stop) and later waits (join); the order across workers is
// the daemon's, each worker's own bound and warnings are its own.
class BackgroundWorker {
 public:
  virtual ~BackgroundWorker() = default;
  // Fires the stop signal or cancels the worker's token; never blocks, and
  // a second call does nothing.
  virtual void request_stop() = 0;
  // Waits for the worker to end within its own bound (the sampler's timeout,
  // the scheduler's grace), recording what its bound leaves open and logging
  // its own warnings. Never throws.
  virtual boost::asio::awaitable<void> join() = 0;
};

// The workers the daemon knows, in start-up order (the watcher starts after
// the server). Shutdown stops them in its own order.
enum class WorkerSlot { Scheduler, AlertsEvents, Sampler, TunnelWatcher, BackupRecovery };

// Starts one worker; may answer null (for instance the sampler when
// sampling is disabled), which counts as not started.
using WorkerFactory = std::function<std::unique_ptr<BackgroundWorker>(const WorkerStart&)>;

// Everything later subsystems plug into the daemon's start-up and shutdown.
// A slot left empty is skipped: its worker is not started, its recovery
// not run.
struct DaemonPlugins {
  std::map<WorkerSlot, WorkerFactory> workers;
  // Start-up: a failure ends the start ("recover daemon tunnels").
  std::function<void(const DaemonContext&)> recover_tunnels;
  // Start-up: a failure is only a warning ("wsl recover on daemon start failed").
  std::function<boost::asio::awaitable<void>(const DaemonContext&)> recover_wsl_engine;
  // Shutdown: a failure makes the run fail ("close managed daemon tunnels").
  std::function<boost::asio::awaitable<void>(const DaemonContext&)> close_tunnels;
  // Shutdown: never fails.
  std::function<boost::asio::awaitable<void>(const DaemonContext&)> stop_wsl_health_monitor;
  // The HTTP server: the RPC router (rpc_server.hpp).
  ServerFactory server;
};

// What the daemon runs with today: the RPC router, the alerts events
// worker, the tunnels (recovery, watcher, closing at the end), and the WSL2
// engine's recovery and monitor stop.
DaemonPlugins default_daemon_plugins();

}  // namespace tidewharf::daemon
