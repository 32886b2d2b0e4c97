#include "daemon/scheduler_worker.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/change_signal.hpp"
#include "core/backend_host/lifecycle.hpp"
#include "core/db/worker.hpp"
#include "core/scheduler/scheduler_error.hpp"
#include "core/scheduler/task_run_start.hpp"
#include "daemon/run_daemon.hpp"
#include "daemon/task_run_completion.hpp"
#include "platform/logging.hpp"

namespace tidewharf::daemon {

namespace asio = boost::asio;
namespace db = core::db;
using core::scheduler::RunnableKinds;
using core::scheduler::SchedulerError;

namespace {

std::shared_ptr<spdlog::logger> scheduler_log() { return platform::module_logger(kSchedulerWorkerLogger); }

std::string fault_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

namespace detail {

struct ActiveRun {
  std::string task_id;
  db::UtcTime started_at;
};

struct SchedulerState {
  SchedulerHandlers handlers;
  RunnableKinds runnable;
  DbHandle db;
  std::shared_ptr<core::backend_host::DaemonLifecycle> lifecycle;
  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> strand;
  SchedulerWorkerOptions options;
  core::async::CancelToken token;
  // Woken by a queued request, a cancel and the end of a run task.
  core::async::ChangeSignal wake;

  std::mutex mutex;
  std::deque<core::rpc::SchedulerRunNowRequest> runnow;
  bool stopped = false;
  std::size_t running_tasks = 0;
  bool draining = false;
  std::map<std::string, ActiveRun> registry;

  asio::experimental::concurrent_channel<void(boost::system::error_code)> ended;

  SchedulerState(SchedulerHandlers h, DbHandle d, std::shared_ptr<core::backend_host::DaemonLifecycle> l,
                 asio::any_io_executor ex, SchedulerWorkerOptions o)
      : handlers(std::move(h)),
        db(std::move(d)),
        lifecycle(std::move(l)),
        executor(ex),
        strand(asio::make_strand(ex)),
        options(std::move(o)),
        ended(ex, 1) {
    for (const auto& [kind, handler] : handlers) runnable.insert(kind);
  }
};

}  // namespace detail

namespace {

using State = detail::SchedulerState;

template <class F>
asio::awaitable<std::optional<core::db::DbWorker::Result<F>>> scheduler_db(State& s, F job, const char* query_message,
                                                                            const char* db_message) {
  try {
    if (!s.db) throw core::db::DbWorkerError();
    auto op = s.db->run(std::move(job));
    co_return co_await std::move(op);
  } catch (const SchedulerError& e) {
    scheduler_log()->error("{}; e={}", query_message, e.what());
  } catch (const core::db::DbWorkerError& e) {
    scheduler_log()->error("{}; e={}", db_message, e.what());
  }
  co_return std::nullopt;
}

void unregister(State& s, const std::string& run_id) {
  std::lock_guard lock(s.mutex);
  s.registry.erase(run_id);
}

// Awaits the handler and records its outcome. A fault of the handler ends
// the task at once: the run stays registered, for the stop sequence.
asio::awaitable<void> execute_task_run(std::shared_ptr<State> s, asio::awaitable<void> handler_run, std::string run_id) {
  std::string status = "success";
  std::optional<std::string> message;
  try {
    co_await std::move(handler_run);
  } catch (const SchedulerHandlerError& e) {
    status = "error";
    message = e.what();
  }
  try {
    if (!s->db) throw core::db::DbWorkerError();
    auto op = finish_run_with_result(*s->db, run_id, status, message, s->options.clock);
    co_await std::move(op);
  } catch (const std::exception& e) {
    // Not retried: the run stays open until the next daemon closes it.
    scheduler_log()->debug("scheduler run outcome not recorded; run={} e={}", run_id, e.what());
  }
  unregister(*s, run_id);
}

void spawn_run_task(const std::shared_ptr<State>& s, asio::awaitable<void> handler_run, std::string run_id) {
  {
    std::lock_guard lock(s->mutex);
    ++s->running_tasks;
  }
  asio::co_spawn(s->executor, execute_task_run(s, std::move(handler_run), std::move(run_id)),
                 [s](std::exception_ptr failure) {
                   bool draining = false;
                   {
                     std::lock_guard lock(s->mutex);
                     --s->running_tasks;
                     draining = s->draining;
                   }
                   if (failure) {
                     scheduler_log()->error("{}; error={}",
                                            draining ? "scheduler handler panicked during shutdown drain"
                                                     : "scheduler handler panicked during normal run",
                                            fault_text(failure));
                   }
                   s->wake.notify_all();
                 });
}

// Registers the run, then hands it to its kind's handler without waiting.
asio::awaitable<void> start_claimed_run(std::shared_ptr<State> s, ipc::SchedulerTaskRecord task, std::string run_id,
                                        core::async::CancelToken token, db::UtcTime claimed_at) {
  {
    std::lock_guard lock(s->mutex);
    s->registry[run_id] = detail::ActiveRun{task.id, claimed_at};
  }
  const auto handler = s->handlers.find(task.kind);
  if (handler == s->handlers.end()) {
    try {
      if (!s->db) throw core::db::DbWorkerError();
      auto op = finish_run_without_handler(*s->db, run_id, s->options.clock);
      co_await std::move(op);
    } catch (const std::exception& e) {
      scheduler_log()->debug("scheduler run outcome not recorded; run={} e={}", run_id, e.what());
    }
    unregister(*s, run_id);
    co_return;
  }
  spawn_run_task(s, handler->second->run(std::move(task), std::move(token)), std::move(run_id));
}

asio::awaitable<void> claim_due_task(std::shared_ptr<State> s, ipc::SchedulerTaskRecord task) {
  const db::UtcTime claimed_at = s->options.clock();
  // Lambdas and other temporaries stay out of the co_await expressions:
  // GCC 12 mishandles their lifetime there.
  auto claim = [id = task.id, claimed_at](SQLite::Database& c) { return core::scheduler::start_task_run(c, id, claimed_at); };
  auto claiming = scheduler_db(*s, std::move(claim), "claim failed", "claim db failed");
  auto started = co_await std::move(claiming);
  if (!started || !*started) co_return;
  auto run_token = s->token.child();
  auto starting = start_claimed_run(s, std::move(task), std::move(**started), std::move(run_token), claimed_at);
  co_await std::move(starting);
}

void update_hold(std::optional<core::backend_host::KeepAwakeHold>& hold, State& s, std::optional<std::int64_t> count) {
  if (count && *count > 0) {
    if (!hold && s.lifecycle) hold.emplace(s.lifecycle->keep_awake());
  } else {
    hold.reset();
  }
}

asio::awaitable<void> poll_once(std::shared_ptr<State> s, std::optional<core::backend_host::KeepAwakeHold>& hold) {
  auto count_job = [kinds = s->runnable](SQLite::Database& c) { return core::scheduler::count_runnable_tasks(c, kinds); };
  auto counting = scheduler_db(*s, std::move(count_job), "scheduler count query", "scheduler count db error");
  auto count = co_await std::move(counting);
  update_hold(hold, *s, count);
  const db::UtcTime now = s->options.clock();
  auto due_job = [kinds = s->runnable, now](SQLite::Database& c) { return core::scheduler::list_due_tasks(c, kinds, now); };
  auto listing = scheduler_db(*s, std::move(due_job), "scheduler list_due", "scheduler list_due db");
  auto due = co_await std::move(listing);
  if (!due) co_return;
  for (auto& task : *due) co_await claim_due_task(s, std::move(task));
}

std::optional<core::rpc::SchedulerRunNowRequest> next_request(State& s) {
  std::lock_guard lock(s.mutex);
  if (s.runnow.empty()) return std::nullopt;
  auto request = std::move(s.runnow.front());
  s.runnow.pop_front();
  return request;
}

asio::awaitable<void> run_scheduler_worker(std::shared_ptr<State> s) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  // The first poll comes one period after the start.
  auto next_tick = std::chrono::steady_clock::now() + s->options.poll_period;
  std::optional<core::backend_host::KeepAwakeHold> hold;
  auto count_job = [kinds = s->runnable](SQLite::Database& c) { return core::scheduler::count_runnable_tasks(c, kinds); };
  auto counting =
      scheduler_db(*s, std::move(count_job), "scheduler initial count query", "scheduler initial count db error");
  auto count = co_await std::move(counting);
  if (count && *count > 0) update_hold(hold, *s, count);

  asio::steady_timer timer(executor);
  while (true) {
    auto woken = s->wake.subscribe(executor);
    if (s->token.cancelled()) break;
    auto request = next_request(*s);
    if (request) {
      core::async::CancelToken run_token;
      auto starting =
          start_claimed_run(s, std::move(request->task), std::move(request->run_id), std::move(run_token), s->options.clock());
      co_await std::move(starting);
      continue;
    }
    if (std::chrono::steady_clock::now() >= next_tick) {
      // Missed ticks come back to back, none skipped.
      next_tick += s->options.poll_period;
      co_await poll_once(s, hold);
      continue;
    }
    timer.expires_at(next_tick);
    auto either = woken.wait() || timer.async_wait(asio::use_awaitable);
    co_await std::move(either);
  }

  // Drain: no more polls or requests; every run task ends in its own time.
  {
    std::lock_guard lock(s->mutex);
    s->draining = true;
    s->stopped = true;
    s->runnow.clear();
  }
  while (true) {
    auto woken = s->wake.subscribe(executor);
    {
      std::lock_guard lock(s->mutex);
      if (s->running_tasks == 0) break;
    }
    co_await woken.wait();
  }
  hold.reset();
}

}  // namespace

SchedulerWorkerHandle SchedulerWorkerHandle::spawn(SchedulerHandlers handlers, DbHandle db,
                                                   std::shared_ptr<core::backend_host::DaemonLifecycle> lifecycle,
                                                   asio::any_io_executor executor, SchedulerWorkerOptions options) {
  auto state = std::make_shared<State>(std::move(handlers), std::move(db), std::move(lifecycle), executor,
                                       std::move(options));
  if (state->db) {
    try {
      const auto closed = state->db->run_blocking([at = state->options.clock()](SQLite::Database& c) {
        return core::scheduler::close_open_runs(c, kRunLeftOpen, at);
      });
      if (closed > 0) scheduler_log()->info("scheduler closed runs left open; count={}", closed);
    } catch (const std::exception& e) {
      scheduler_log()->error("scheduler close left-open runs; e={}", e.what());
    }
  }
  asio::co_spawn(state->strand, run_scheduler_worker(state), [state](std::exception_ptr failure) {
    if (failure) scheduler_log()->error("scheduler worker failed; error={}", fault_text(failure));
    {
      std::lock_guard lock(state->mutex);
      state->stopped = true;
      state->runnow.clear();
    }
    state->ended.try_send(boost::system::error_code{});
  });
  return SchedulerWorkerHandle(std::move(state));
}

core::rpc::SchedulerRunNowSender SchedulerWorkerHandle::runnow_sender() const {
  std::weak_ptr<State> weak = state_;
  return [weak](core::rpc::SchedulerRunNowRequest request) {
    auto s = weak.lock();
    if (!s) return false;
    {
      std::lock_guard lock(s->mutex);
      if (s->stopped || s->runnow.size() >= kRunNowCapacity) return false;
      s->runnow.push_back(std::move(request));
    }
    s->wake.notify_all();
    return true;
  };
}

const RunnableKinds& SchedulerWorkerHandle::runnable_kinds() const { return state_->runnable; }

void SchedulerWorkerHandle::cancel() const {
  state_->token.cancel();
  state_->wake.notify_all();
}

asio::awaitable<void> SchedulerWorkerHandle::shutdown(std::chrono::nanoseconds grace) const {
  using namespace asio::experimental::awaitable_operators;
  cancel();
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer limit(executor, grace);
  // The worker that outlives the grace is left to end on its own.
  auto either = state_->ended.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                limit.async_wait(asio::as_tuple(asio::use_awaitable));
  co_await std::move(either);
  std::map<std::string, detail::ActiveRun> left;
  {
    std::lock_guard lock(state_->mutex);
    left.swap(state_->registry);
  }
  for (const auto& [run_id, run] : left) {
    try {
      if (!state_->db) throw core::db::DbWorkerError();
      auto op = fail_run_on_shutdown_grace(*state_->db, run_id, state_->options.clock);
      co_await std::move(op);
    } catch (const std::exception& e) {
      scheduler_log()->debug("scheduler run outcome not recorded; run={} e={}", run_id, e.what());
    }
  }
  if (!left.empty()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(grace).count();
    throw SchedulerShutdownError(static_cast<std::uint64_t>(ms));
  }
}

namespace {

class SchedulerBackgroundWorker final : public BackgroundWorker {
 public:
  SchedulerBackgroundWorker(SchedulerWorkerHandle handle, std::chrono::nanoseconds grace)
      : handle_(std::move(handle)), grace_(grace) {}
  void request_stop() override { handle_.cancel(); }
  asio::awaitable<void> join() override {
    try {
      co_await handle_.shutdown(grace_);
    } catch (const SchedulerShutdownError& e) {
      runtime_logger()->warn("message=scheduler worker shutdown error={}", e.what());
    }
  }

 private:
  SchedulerWorkerHandle handle_;
  std::chrono::nanoseconds grace_;
};

}  // namespace

WorkerFactory scheduler_worker_factory(SchedulerWorkerOptions options) {
  return [options](const WorkerStart& start) -> std::unique_ptr<BackgroundWorker> {
    auto handle = SchedulerWorkerHandle::spawn(build_scheduler_handlers(start.context), start.context.db(),
                                               start.lifecycle, start.executor, options);
    start.context.shared().scheduler_slots.attach(handle.runnow_sender(), handle.runnable_kinds());
    return std::make_unique<SchedulerBackgroundWorker>(std::move(handle), start.shutdown_grace);
  };
}

}  // namespace tidewharf::daemon
