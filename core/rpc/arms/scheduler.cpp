// The arms of the scheduler methods: destructive in the catalogue, yet run without confirm.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// The scheduler operations read the task tables through the context's
// database handle; running a task at once also needs the worker's sender
// and the kinds it can run. They arrive with the scheduler module.
template <bool RunsNow>
struct Scheduler {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    require_capability(call.context.scheduler_db_handle(), "scheduler_db_handle");
    if constexpr (RunsNow) {
      require_capability(call.context.scheduler_runnow_tx(), "scheduler_runnow_tx");
      require_capability(call.context.scheduler_runnable_kinds(), "scheduler_runnable_kinds");
    }
    throw RpcDispatchError::other("scheduler dispatch not implemented");
    co_return nullptr;
  }
};

constexpr Row kSchedulerRows[] = {
    row<M::scheduler_list, no, bound, Scheduler<false>>(),
    row<M::scheduler_upsert, no, bound, Scheduler<false>>(),
    row<M::scheduler_set_enabled, no, bound, Scheduler<false>>(),
    row<M::scheduler_run_now, no, bound, Scheduler<true>>(),
    row<M::scheduler_list_runs, no, bound, Scheduler<false>>(),
};

}  // namespace

const std::span<const Row> scheduler_rows{kSchedulerRows};

}  // namespace tidewharf::core::rpc::arms
