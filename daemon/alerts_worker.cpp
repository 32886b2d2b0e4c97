#include "daemon/alerts_worker.hpp"

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/failure_of.hpp"
#include "core/async/spawn.hpp"
#include "core/db/worker.hpp"
#include "core/error/core_api_error.hpp"
#include "core/fleet/catalog.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/notifier/relay.hpp"
#include "core/tunnel/manager.hpp"
#include "daemon/adapters/broker_hosts.hpp"
#include "platform/logging.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace alerts = core::alerts;
using core::host_resolver::HostTarget;
using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

std::shared_ptr<spdlog::logger> worker_log() {
  return platform::module_logger("tidewharf_core::alerts::events_worker");
}

// A task on a strand of its own, cancelled by cancel() and awaited by
// wait(). A fault that escapes it is logged, a cancellation is not.
class CancellableTask {
 public:
  CancellableTask(const asio::any_io_executor& executor, std::string name)
      : strand_(asio::make_strand(executor)), done_(std::make_shared<Done>(executor, 1)), name_(std::move(name)) {}

  void start(asio::awaitable<void> task) {
    asio::co_spawn(strand_, std::move(task),
                   asio::bind_cancellation_slot(signal_->slot(), [done = done_, name = name_](std::exception_ptr failure) {
                     if (failure && !core::async::is_cancellation(failure)) core::async::log_task_failure(name, failure);
                     done->try_send(boost::system::error_code{});
                   }));
  }
  // The signal is emitted on the task's strand, where its slot lives.
  void cancel() {
    asio::post(strand_, [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
  }
  asio::awaitable<void> wait() {
    auto finished = done_->async_receive(asio::as_tuple(asio::use_awaitable));
    co_await std::move(finished);
    // Later waits answer at once.
    done_->try_send(boost::system::error_code{});
  }
  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

 private:
  asio::strand<asio::any_io_executor> strand_;
  std::shared_ptr<asio::cancellation_signal> signal_ = std::make_shared<asio::cancellation_signal>();
  std::shared_ptr<Done> done_;
  std::string name_;
};

// Only a manager this run has made can hold tunnels.
asio::awaitable<void> close_exited_tunnels(const DaemonContext& context, std::string container_id) {
  std::optional<core::tunnel::TunnelManager> manager;
  {
    std::lock_guard lock(context.shared().tunnel_mutex);
    manager = context.shared().tunnel_manager;
  }
  if (manager) co_await core::tunnel::close_exited_container_tunnels(*manager, std::move(container_id));
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  auto waited = timer.async_wait(asio::use_awaitable);
  co_await std::move(waited);
}

// Resolve, follow the stream, back off after a failure; ends only by
// cancellation.
asio::awaitable<void> events_worker_host_loop(DaemonContext context, HostTarget entry,
                                              std::shared_ptr<alerts::ContainerEventHandler> handler) {
  const std::string host_id = adapters::host_target_id(entry);
  std::uint32_t attempt = 0;
  while (true) {
    std::optional<core::engine::EngineClient> client;
    std::string failure;
    try {
      auto resolving = adapters::resolve_host_with_broker(context, entry);
      adapters::GuardedEngine guarded = co_await std::move(resolving);
      // The broker's hold ends with the resolve; the stream needs none.
      client = guarded.engine.engine;
      attempt = 0;
    } catch (const core::host_resolver::HostResolveError& e) {
      worker_log()->warn("alerts events_worker resolve failed; host={} error={}", host_id, e.what());
    }
    if (client) {
      auto stream = core::engine::engine_events_stream(*client, {});
      while (failure.empty()) {
        std::optional<core::engine::EngineEventMessage> message;
        try {
          auto next = stream.next_message();
          message = co_await std::move(next);
          if (!message) failure = "events stream ended";
        } catch (const core::error::CoreApiError& e) {
          failure = std::string("events stream: ") + e.what();
        }
        if (!message) break;
        const std::optional<std::string> exited = core::tunnel::container_exit_event_id(json::to_value(*message));
        try {
          auto handled = handler->on_engine_event(host_id, std::move(*message));
          co_await std::move(handled);
        } catch (const alerts::AlertError& e) {
          worker_log()->warn("alerts handle event failed; host={} error={}", host_id, e.what());
        }
        // A container that ended takes its tunnels with it at once, not at
        // the next sweep.
        if (exited) co_await close_exited_tunnels(context, *exited);
      }
      worker_log()->warn("alerts events_worker stream error; host={} error={}", host_id, failure);
    }
    auto backoff = sleep_for(alerts::event_stream_retry_delay(attempt));
    co_await std::move(backoff);
    if (attempt != std::numeric_limits<std::uint32_t>::max()) ++attempt;
  }
}

class AlertsEventsWorker final : public BackgroundWorker {
 public:
  AlertsEventsWorker(const WorkerStart& start, AlertEngineDeps deps, AlertsWorkerTiming timing)
      : context_(clone_daemon_context(start.context)),
        executor_(start.executor),
        deps_(std::move(deps)),
        timing_(timing),
        task_(start.executor, "alerts events worker") {
    task_.start(run());
  }

  void request_stop() override {
    if (stop_requested_.exchange(true)) return;
    task_.cancel();
  }
  asio::awaitable<void> join() override {
    auto finished = task_.wait();
    co_await std::move(finished);
  }

 private:
  struct Watcher {
    std::unique_ptr<CancellableTask> task;
  };

  asio::awaitable<void> run() {
    bool first = true;
    try {
      while (true) {
        try {
          auto reconciling = reconcile();
          co_await std::move(reconciling);
        } catch (const ReconcileError& e) {
          worker_log()->warn("{}; error={}",
                             first ? "alerts events_worker initial reconcile failed" : "alerts events_worker reconcile failed",
                             e.what());
        }
        first = false;
        auto pause = sleep_for(timing_.reconcile_interval);
        co_await std::move(pause);
      }
    } catch (const boost::system::system_error& e) {
      if (e.code() != asio::error::operation_aborted) throw;
    }
    // Stopping: every watcher is cancelled and awaited in turn.
    co_await asio::this_coro::reset_cancellation_state();
    auto watchers = std::move(watchers_);
    watchers_.clear();
    for (auto& [host_id, watcher] : watchers) {
      watcher.task->cancel();
      auto ended = watcher.task->wait();
      co_await std::move(ended);
    }
  }

  class ReconcileError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  asio::awaitable<void> reconcile() {
    std::vector<HostTarget> catalog;
    try {
      if (!deps_.db) throw core::db::DbWorkerError();
      auto listing = deps_.db->run([data_dir = deps_.data_dir](SQLite::Database& db) {
        core::host_resolver::DbHostCredentialStore credentials(db, data_dir);
        return core::fleet::list_host_catalog(data_dir, db, credentials);
      });
      catalog = co_await std::move(listing);
    } catch (const core::db::DbWorkerError& e) {
      throw ReconcileError(std::string("db.call failed: ") + e.what());
    } catch (const core::host_resolver::HostResolveError& e) {
      throw ReconcileError(std::string("db.call failed: ") + e.what());
    } catch (const core::fleet::FleetCatalogError& e) {
      throw ReconcileError(std::string("db.call failed: ") + e.what());
    }
    std::vector<std::string> ids;
    for (const auto& entry : catalog) ids.push_back(adapters::host_target_id(entry));
    std::vector<std::string> stale;
    for (const auto& [host_id, watcher] : watchers_) {
      if (std::find(ids.begin(), ids.end(), host_id) == ids.end()) stale.push_back(host_id);
    }
    for (const auto& host_id : stale) {
      auto node = watchers_.extract(host_id);
      node.mapped().task->cancel();
      auto ended = node.mapped().task->wait();
      co_await std::move(ended);
    }
    for (auto& entry : catalog) {
      const std::string host_id = adapters::host_target_id(entry);
      if (watchers_.contains(host_id)) continue;
      auto task = std::make_unique<CancellableTask>(executor_, "alerts events watcher " + host_id);
      task->start(events_worker_host_loop(clone_daemon_context(context_), std::move(entry), deps_.handler));
      watchers_.emplace(host_id, Watcher{std::move(task)});
    }
  }

  DaemonContext context_;
  asio::any_io_executor executor_;
  AlertEngineDeps deps_;
  AlertsWorkerTiming timing_;
  std::map<std::string, Watcher> watchers_;
  std::atomic<bool> stop_requested_{false};
  CancellableTask task_;
};

}  // namespace

AlertEngineDeps build_alert_engine_deps(const DaemonContext& context) {
  AlertEngineDeps deps;
  deps.data_dir = context.data_dir();
  deps.db = context.db();
  deps.dispatcher = std::make_shared<core::notifier::NotificationDispatcher>(
      context.data_dir(), std::make_shared<core::notifier::SystemNotificationRelay>(context.data_dir()),
      context.shared().notification_transports);
  deps.restarts = std::make_shared<alerts::RestartSource>(alerts::kRestartRetention);
  deps.handler = std::make_shared<alerts::ContainerEventHandler>(deps.db, deps.dispatcher, deps.restarts);
  deps.threshold = std::make_shared<alerts::ThresholdHandler>(
      deps.db, deps.dispatcher, [daemon = clone_daemon_context(context)](std::string host_id) {
        return adapters::compose_project_map(daemon, std::move(host_id));
      });
  return deps;
}

std::unique_ptr<BackgroundWorker> start_alerts_events_worker(const WorkerStart& start, AlertEngineDeps deps,
                                                              AlertsWorkerTiming timing) {
  return std::make_unique<AlertsEventsWorker>(start, std::move(deps), timing);
}

WorkerFactory alerts_events_worker_factory() {
  return [](const WorkerStart& start) {
    return start_alerts_events_worker(start, start.alert_engine ? *start.alert_engine : build_alert_engine_deps(start.context));
  };
}

}  // namespace tidewharf::daemon
