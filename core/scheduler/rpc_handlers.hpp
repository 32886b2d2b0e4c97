#pragma once

// The scheduler methods as the dispatcher runs them: each store call goes to
// the database worker, and its failures become the dispatcher's semantic
// errors with fixed codes.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "core/rpc/context.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/scheduler/due_tasks.hpp"
#include "core/scheduler/scheduler_error.hpp"
#include "ipc_types/scheduler.hpp"

namespace tidewharf::core::db {
class DbWorker;
}

namespace tidewharf::core::scheduler {

// The semantic error a store failure is answered with.
rpc::RpcDispatchError scheduler_api_error(const SchedulerError& e);

boost::asio::awaitable<std::vector<ipc::SchedulerTaskRecord>> rpc_scheduler_list(std::shared_ptr<db::DbWorker> db);
boost::asio::awaitable<ipc::SchedulerTaskRecord> rpc_scheduler_upsert(std::shared_ptr<db::DbWorker> db,
                                                                      ipc::UpsertSchedulerTaskParams params);
boost::asio::awaitable<void> rpc_scheduler_set_enabled(std::shared_ptr<db::DbWorker> db,
                                                       ipc::SetSchedulerTaskEnabledParams params);
boost::asio::awaitable<std::vector<ipc::TaskRunRecord>> rpc_scheduler_list_runs(
    std::shared_ptr<db::DbWorker> db, ipc::ListSchedulerTaskRunsParams params);

// Loads the task, refuses a disabled one or one of a kind no handler runs,
// looks for the worker's sender, opens the run and offers it to the worker;
// a refused offer closes the run "error" "worker channel unavailable".
boost::asio::awaitable<ipc::RunSchedulerTaskNowResult> rpc_scheduler_run_now(
    std::shared_ptr<db::DbWorker> db, RunnableKinds runnable, std::optional<rpc::SchedulerRunNowSender> sender,
    ipc::RunSchedulerTaskNowParams params);

}  // namespace tidewharf::core::scheduler
