#include "daemon/scheduler_handlers.hpp"

#include <gtest/gtest.h>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "daemon/context.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::daemon {
namespace {

// The run's message, "success" when it succeeded.
std::string outcome(SchedulerTaskHandler& handler, core::async::CancelToken token = {}) {
  try {
    testing::run_async(handler.run(ipc::SchedulerTaskRecord{}, token));
  } catch (const SchedulerHandlerError& e) {
    return e.what();
  }
  return "success";
}

TEST(SchedulerHandlers, StatisticsHandlersAndTheirFailureTexts) {
  testing::TempDir dir("tw-handlers");
  core::db::run_db_migrations(dir / "tidewharf.db");
  auto db = std::make_shared<core::db::DbWorker>(dir / "tidewharf.db");
  const auto handlers = build_scheduler_handlers(build_daemon_context(dir.path(), db));
  ASSERT_EQ(handlers.size(), 3u);
  auto& aggregation = *handlers.at(ipc::TaskKind::StatsAggregation);
  auto& prune = *handlers.at(ipc::TaskKind::StatsRetentionPrune);
  auto& upgrade = *handlers.at(ipc::TaskKind::ImageUpgradeCheck);
  EXPECT_FALSE(handlers.contains(ipc::TaskKind::AutoPrune));

  db->run_blocking([](SQLite::Database& c) {
    c.exec("INSERT INTO stats_samples_raw (id, host_id, container_id, ts, cpu_percent, mem_percent, net_rx_bytes, "
           "net_tx_bytes, blk_read_bytes, blk_write_bytes) VALUES ('old', 'h', 'c', '2000-01-01T00:00:00+00:00', 0, 0, "
           "0, 0, 0, 0)");
  });
  EXPECT_EQ(outcome(aggregation), "success");
  EXPECT_EQ(outcome(prune), "success");
  EXPECT_EQ(outcome(upgrade), "success") << "no watch, nothing to do";
  EXPECT_EQ(db->run_blocking([](SQLite::Database& c) { return c.execAndGet("SELECT COUNT(*) FROM stats_samples_raw").getInt(); }),
            0);

  // A cancelled token: nothing is done, not even the database job.
  core::async::CancelToken cancelled;
  cancelled.cancel();
  db->run_blocking([](SQLite::Database& c) { c.exec("DROP TABLE stats_samples_5m"); });
  EXPECT_EQ(outcome(aggregation, cancelled), "handler cancelled");
  EXPECT_EQ(outcome(upgrade, cancelled), "handler cancelled");
  EXPECT_EQ(outcome(aggregation).rfind("stats aggregation: Failed to aggregate 5m stats samples: no such table", 0), 0u);
  EXPECT_EQ(outcome(prune).rfind("stats retention prune: Failed to prune aggregated stats samples: ", 0), 0u);

  db->stop();
  EXPECT_EQ(outcome(aggregation), "stats aggregation db worker: database worker stopped");
  EXPECT_EQ(outcome(prune), "stats retention prune db worker: database worker stopped");
  EXPECT_EQ(outcome(upgrade), "image upgrade check: database: db worker: database worker stopped");
}

}  // namespace
}  // namespace tidewharf::daemon
