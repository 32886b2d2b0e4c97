#include "core/scheduler/rpc_handlers.hpp"

#include <chrono>

#include "core/db/worker.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "core/scheduler/task_run_start.hpp"
#include "core/scheduler/task_store.hpp"

namespace tidewharf::core::scheduler {
namespace {

using rpc::RpcDispatchError;
using OJson = nlohmann::ordered_json;

std::string sqlite_kind_text(const db::SqliteError& e) {
  return "Sqlite { code: " + std::to_string(e.code) + ", extended_code: " + std::to_string(e.extended_code) + " }";
}

// Runs one store call on the database worker: a worker that cannot take or
// answer it is "db_handle_error", a store failure its own mapping.
template <class F>
auto on_db(const std::shared_ptr<db::DbWorker>& worker, F fn) -> boost::asio::awaitable<db::DbWorker::Result<F>> {
  try {
    auto op = worker->run(std::move(fn));
    co_return co_await std::move(op);
  } catch (const SchedulerError& e) {
    throw scheduler_api_error(e);
  } catch (const db::DbWorkerError& e) {
    throw RpcDispatchError::semantic(500, "db_handle_error", e.what(), OJson{{"reason", e.what()}});
  }
}

}  // namespace

RpcDispatchError scheduler_api_error(const SchedulerError& e) {
  const std::string text = e.text() ? *e.text() : std::string();
  switch (e.kind()) {
    case SchedulerError::Kind::NotFound:
      return RpcDispatchError::semantic(404, "scheduler_task_not_found", e.what(), OJson{{"id", text}});
    case SchedulerError::Kind::InvalidSchedule:
      return RpcDispatchError::semantic(400, "scheduler_invalid_schedule", text, OJson{{"reason", text}});
    case SchedulerError::Kind::InvalidTaskKind:
      return RpcDispatchError::semantic(400, "scheduler_invalid_task_kind", e.what(), OJson{{"raw", text}});
    case SchedulerError::Kind::AlreadyRunning:
      return RpcDispatchError::semantic(409, "scheduler_task_already_running", e.what(), OJson{{"task_id", text}});
    case SchedulerError::Kind::Sqlite:
      return RpcDispatchError::semantic(500, "scheduler_sqlite_error", e.what(),
                                        OJson{{"kind", sqlite_kind_text(*e.sqlite_error())}});
    case SchedulerError::Kind::Decode:
      return RpcDispatchError::semantic(500, "scheduler_decode_failure", e.what(),
                                        OJson{{"field", e.decode_info()->field}, {"reason", e.decode_info()->reason}});
  }
  return RpcDispatchError::other(e.what());
}

boost::asio::awaitable<std::vector<ipc::SchedulerTaskRecord>> rpc_scheduler_list(std::shared_ptr<db::DbWorker> db) {
  // Lambdas stay out of the co_await expressions: GCC 12 mishandles the
  // lifetime of temporaries there.
  auto job = [](SQLite::Database& c) { return list_tasks(c); };
  auto op = on_db(db, std::move(job));
  co_return co_await std::move(op);
}

boost::asio::awaitable<ipc::SchedulerTaskRecord> rpc_scheduler_upsert(std::shared_ptr<db::DbWorker> db,
                                                                      ipc::UpsertSchedulerTaskParams params) {
  auto job = [input = std::move(params.input)](SQLite::Database& c) { return upsert_task(c, input); };
  auto op = on_db(db, std::move(job));
  co_return co_await std::move(op);
}

boost::asio::awaitable<void> rpc_scheduler_set_enabled(std::shared_ptr<db::DbWorker> db,
                                                       ipc::SetSchedulerTaskEnabledParams params) {
  auto job = [p = std::move(params)](SQLite::Database& c) { set_task_enabled(c, p.task_id, p.enabled); };
  auto op = on_db(db, std::move(job));
  co_await std::move(op);
}

boost::asio::awaitable<std::vector<ipc::TaskRunRecord>> rpc_scheduler_list_runs(
    std::shared_ptr<db::DbWorker> db, ipc::ListSchedulerTaskRunsParams params) {
  auto job = [p = std::move(params)](SQLite::Database& c) { return list_task_runs(c, p.task_id, p.limit); };
  auto op = on_db(db, std::move(job));
  co_return co_await std::move(op);
}

boost::asio::awaitable<ipc::RunSchedulerTaskNowResult> rpc_scheduler_run_now(
    std::shared_ptr<db::DbWorker> db, RunnableKinds runnable, std::optional<rpc::SchedulerRunNowSender> sender,
    ipc::RunSchedulerTaskNowParams params) {
  const std::string id = params.task_id;
  auto read_job = [id](SQLite::Database& c) { return get_task(c, id); };
  auto reading = on_db(db, std::move(read_job));
  ipc::SchedulerTaskRecord task = co_await std::move(reading);
  if (!task.enabled) {
    throw RpcDispatchError::semantic(412, "scheduler_task_disabled", "task disabled: " + id, OJson{{"id", id}});
  }
  if (!runnable.contains(task.kind)) {
    throw RpcDispatchError::semantic(
        412, "scheduler_task_kind_not_implemented",
        "TaskKind::" + std::string(task_kind_message_name(task.kind)) + " handler is pending relocation",
        OJson{{"kind", std::string(task_kind_as_str(task.kind))}});
  }
  // Looked for before the run is opened, so a call in the start-up window
  // leaves no open run that would keep the task from ever being due.
  if (!sender) throw RpcDispatchError::other("scheduler runnow_tx not yet attached");
  auto start_job = [id](SQLite::Database& c) { return start_task_run(c, id, system_utc_now()); };
  auto starting = on_db(db, std::move(start_job));
  const auto started = co_await std::move(starting);
  if (!started) {
    throw RpcDispatchError::semantic(409, "scheduler_task_already_running", "task is currently running: " + id,
                                     OJson{{"task_id", id}});
  }
  const std::string run_id = *started;
  if (!(*sender)(rpc::SchedulerRunNowRequest{std::move(task), run_id})) {
    try {
      auto finish = [run_id](SQLite::Database& c) {
        finish_task_run(c, run_id, "error", "worker channel unavailable", system_utc_now());
      };
      auto finishing = db->run(std::move(finish));
      co_await std::move(finishing);
    } catch (const std::exception& e) {
      // Whatever stopped the finish, the answer names it rather than the
      // channel: the run is still open.
      throw RpcDispatchError::semantic(500, "db_handle_error", e.what(), OJson{{"reason", e.what()}});
    }
    throw RpcDispatchError::semantic(503, "scheduler_worker_unavailable", "worker channel unavailable",
                                     OJson{{"run_id", run_id}});
  }
  co_return ipc::RunSchedulerTaskNowResult{run_id};
}

}  // namespace tidewharf::core::scheduler
