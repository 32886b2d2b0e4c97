// The arms of the scheduler methods: destructive in the catalogue, yet run without confirm.

#include "core/rpc/dispatch_rows.hpp"
#include "core/scheduler/rpc_handlers.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

namespace sch = core::scheduler;

// Each method reads the task tables through the context's database handle;
// running a task at once also takes the worker's sender and the kinds it
// can run, which the daemon fills when it starts the worker.
struct Scheduler {
  static asio::awaitable<Json> run(DispatchCall& call, ipc::ListSchedulerTasksParams, std::optional<HostTarget>) {
    co_return to_json_value(co_await sch::rpc_scheduler_list(db_of(call)));
  }
  static asio::awaitable<Json> run(DispatchCall& call, ipc::UpsertSchedulerTaskParams p, std::optional<HostTarget>) {
    co_return to_json_value(co_await sch::rpc_scheduler_upsert(db_of(call), std::move(p)));
  }
  static asio::awaitable<Json> run(DispatchCall& call, ipc::SetSchedulerTaskEnabledParams p,
                                   std::optional<HostTarget>) {
    co_await sch::rpc_scheduler_set_enabled(db_of(call), std::move(p));
    co_return nullptr;
  }
  static asio::awaitable<Json> run(DispatchCall& call, ipc::RunSchedulerTaskNowParams p, std::optional<HostTarget>) {
    auto db = db_of(call);
    co_return to_json_value(co_await sch::rpc_scheduler_run_now(std::move(db), call.context.scheduler_runnable_kinds(),
                                                                call.context.scheduler_runnow_tx(), std::move(p)));
  }
  static asio::awaitable<Json> run(DispatchCall& call, ipc::ListSchedulerTaskRunsParams p,
                                   std::optional<HostTarget>) {
    co_return to_json_value(co_await sch::rpc_scheduler_list_runs(db_of(call), std::move(p)));
  }

 private:
  static std::shared_ptr<db::DbWorker> db_of(DispatchCall& call) {
    return require_capability(call.context.scheduler_db_handle(), "scheduler_db_handle");
  }
};

constexpr Row kSchedulerRows[] = {
    row<M::scheduler_list, no, bound, Scheduler>(),
    row<M::scheduler_upsert, no, bound, Scheduler>(),
    row<M::scheduler_set_enabled, no, bound, Scheduler>(),
    row<M::scheduler_run_now, no, bound, Scheduler>(),
    row<M::scheduler_list_runs, no, bound, Scheduler>(),
};

}  // namespace

const std::span<const Row> scheduler_rows{kSchedulerRows};

}  // namespace tidewharf::core::rpc::arms
