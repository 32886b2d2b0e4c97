#include "daemon/scheduler_handlers.hpp"

#include <functional>

#include "core/db/worker.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "core/time_series/store.hpp"
#include "daemon/context.hpp"
#include "daemon/image_upgrade_handler.hpp"

namespace tidewharf::daemon {
namespace {

using StatsJob = void (*)(SQLite::Database&, core::time_series::UtcTime);

// One database job that takes the current UTC time on the worker thread;
// the task's record and configuration are not read.
class StatsTaskHandler final : public SchedulerTaskHandler {
 public:
  StatsTaskHandler(DbHandle db, StatsJob job, std::string label) : db_(std::move(db)), job_(job), label_(std::move(label)) {}

  boost::asio::awaitable<void> run(ipc::SchedulerTaskRecord, core::async::CancelToken cancel) override {
    if (cancel.cancelled()) throw SchedulerHandlerError::cancelled();
    try {
      if (!db_) throw core::db::DbWorkerError();
      auto op = db_->run([job = job_](SQLite::Database& c) { job(c, core::scheduler::system_utc_now()); });
      co_await std::move(op);
    } catch (const core::time_series::TimeSeriesError& e) {
      throw SchedulerHandlerError::failed(label_ + ": " + e.what());
    } catch (const core::db::DbWorkerError& e) {
      throw SchedulerHandlerError::failed(label_ + " db worker: " + e.what());
    }
  }

 private:
  DbHandle db_;
  StatsJob job_;
  std::string label_;
};

}  // namespace

SchedulerHandlers build_scheduler_handlers(const DaemonContext& context) {
  SchedulerHandlers handlers;
  handlers[ipc::TaskKind::StatsAggregation] =
      std::make_shared<StatsTaskHandler>(context.db(), &core::time_series::aggregate_5m_samples, "stats aggregation");
  handlers[ipc::TaskKind::StatsRetentionPrune] =
      std::make_shared<StatsTaskHandler>(context.db(), &core::time_series::prune_old_samples, "stats retention prune");
  handlers[ipc::TaskKind::ImageUpgradeCheck] = image_upgrade_check_handler(context);
  return handlers;
}

}  // namespace tidewharf::daemon
