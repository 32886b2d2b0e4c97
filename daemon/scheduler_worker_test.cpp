/*
 * Drives a real scheduler worker against a migrated SQLite file, with a clock the test sets and
 * handlers whose ending it picks, and judges it by the task_runs rows and the lifecycle's hold
 * count. The fixture owns the database worker, lifecycle, clock and thread pool that the worker
 * uses. A test adds tasks, spawns the worker with a handler per kind, waits with eventually until
 * the rows or counts settle, then runs the stop sequence. The worker acts on other threads than
 * the test, so the clock and the start counter they share are atomic.
 */
#include "daemon/scheduler_worker.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/backend_host/lifecycle.hpp"
#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/scheduler/task_store.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test_support::eventually;

// A handler whose behaviour each test picks.
class ScriptedHandler final : public SchedulerTaskHandler {
 public:
  enum class Mode { Succeed, Fail, HonourCancel, IgnoreCancel };
  explicit ScriptedHandler(Mode mode) : mode_(mode) {}
  asio::awaitable<void> run(ipc::SchedulerTaskRecord, core::async::CancelToken cancel) override {
    // Counted before the ending is chosen, so a test can wait until a handler is in flight and
    // only then stop the worker.
    ++started;
    switch (mode_) {
      case Mode::Succeed: co_return;
      case Mode::Fail: throw SchedulerHandlerError::failed("stats aggregation: disk full");
      case Mode::HonourCancel:
        co_await cancel.wait();
        throw SchedulerHandlerError::cancelled();
      case Mode::IgnoreCancel: {
        // Sleeps 8 s without looking at the token: longer than the 5 s grace the tests give, so
        // the run is still open when the grace ends, yet finite, so the pool can be joined
        // afterwards.
        asio::steady_timer t(co_await asio::this_coro::executor, 8s);
        co_await t.async_wait(asio::use_awaitable);
        co_return;
      }
    }
  }
  std::atomic<int> started{0};

 private:
  Mode mode_;
};

// One task_runs row; a message of none stands for SQL NULL, which differs from an empty text.
struct WorkerRunRow {
  std::string status;
  std::optional<std::string> message;
  std::string started_at;
};

class SchedulerWorkerTest : public ::testing::Test {
 protected:
  SchedulerWorkerTest() {
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    db_ = std::make_shared<core::db::DbWorker>(dir_ / "tidewharf.db");
    // Leaves only the tasks a test adds, so no other row can be due or count towards the hold.
    sql("DELETE FROM tasks");
  }
  // Joined before any member is destroyed, because work on the pool may still use the database,
  // the lifecycle or the clock. The join waits for outstanding work, so a handler that outlived
  // its grace can delay it.
  ~SchedulerWorkerTest() override { pool_.join(); }

  void sql(const std::string& statement) {
    db_->run_blocking([statement](SQLite::Database& c) { c.exec(statement); });
  }
  // A task created at 10:00:00 that is due every 300 s.
  void add_task(const std::string& id, const std::string& kind, bool enabled = true) {
    // The id and kind go into the SQL text unescaped, so they must hold no single quote.
    sql("INSERT INTO tasks (id, kind, schedule_json, enabled, config_json, created_at) VALUES ('" + id + "', '" + kind +
        "', '{\"kind\":\"interval_seconds\",\"value\":300}', " + (enabled ? "1" : "0") +
        ", '{}', '2026-03-01 10:00:00')");
  }
  std::vector<WorkerRunRow> runs(const std::string& task_id) {
    return db_->run_blocking([task_id](SQLite::Database& c) {
      // The timestamps share one fixed-width text form, so ordering them as text is ordering them
      // by time; finished and the tests rely on the latest run coming last.
      SQLite::Statement q(c, "SELECT status, message, started_at FROM task_runs WHERE task_id = ?1 ORDER BY started_at");
      q.bind(1, task_id);
      std::vector<WorkerRunRow> out;
      while (q.executeStep()) {
        out.push_back({q.getColumn(0).getString(),
                       q.getColumn(1).isNull() ? std::nullopt : std::optional(q.getColumn(1).getString()),
                       q.getColumn(2).getString()});
      }
      return out;
    });
  }
  bool finished(const std::string& task_id, std::size_t n = 1) {
    const auto r = runs(task_id);
    // Looks at the status of the latest run only. The size test comes first because back() needs a
    // non-empty vector, so n must be at least 1.
    return r.size() >= n && r.back().status != "running";
  }
  SchedulerWorkerHandle spawn(SchedulerHandlers handlers) {
    // The clock reads now_ through this fixture at each call, so assigning now_ moves the worker's
    // time while it runs. The 50 ms poll keeps the waits short.
    return SchedulerWorkerHandle::spawn(std::move(handlers), db_, lifecycle_, pool_.get_executor(),
                                        {.clock = [this] { return now_.load(); }, .poll_period = 50ms});
  }
  // Runs the stop sequence; its error's text, or "" on success.
  std::string stop(const SchedulerWorkerHandle& worker, std::chrono::nanoseconds grace) {
    try {
      testing::run_async(worker.shutdown(grace));
    } catch (const SchedulerShutdownError& e) {
      return e.what();
    }
    return "";
  }

  testing::TempDir dir_{"tw-sched"};
  std::shared_ptr<core::db::DbWorker> db_;
  std::shared_ptr<core::backend_host::DaemonLifecycle> lifecycle_ = core::backend_host::new_daemon_lifecycle(1h);
  // Just past 10:05:00, so a task created at 10:00:00 with a 300 s interval is already due when
  // the worker starts. The .987 lets a test see that started_at keeps whole seconds.
  std::atomic<core::db::UtcTime> now_{core::db::parse_timestamp_column("2026-03-01T10:05:00.987Z")};
  asio::thread_pool pool_{2};
};

TEST_F(SchedulerWorkerTest, HoldsTheDaemonAwakeWhileRunnableTasksAreEnabled) {
  add_task("agg", "stats_aggregation", false);
  add_task("backup", "auto_backup");  // no handler: not counted
  auto handler = std::make_shared<ScriptedHandler>(ScriptedHandler::Mode::Succeed);
  auto worker = spawn({{ipc::TaskKind::StatsAggregation, handler}});
  EXPECT_EQ(lifecycle_->hold_count(), 0u);
  sql("UPDATE tasks SET enabled = 1 WHERE id = 'agg'");
  EXPECT_TRUE(eventually([&] { return lifecycle_->hold_count() == 1; }));
  sql("UPDATE tasks SET enabled = 0 WHERE id = 'agg'");
  EXPECT_TRUE(eventually([&] { return lifecycle_->hold_count() == 0; }));
  // Enabled again so that the hold is in place when the worker stops; the final zero then comes
  // from the stop and not from a poll that found no task.
  sql("UPDATE tasks SET enabled = 1 WHERE id = 'agg'");
  EXPECT_TRUE(eventually([&] { return lifecycle_->hold_count() == 1; }));
  EXPECT_EQ(stop(worker, 5s), "");
  EXPECT_EQ(lifecycle_->hold_count(), 0u);
}

TEST_F(SchedulerWorkerTest, DueRunsRecordTheirHandlersOutcomes) {
  add_task("agg", "stats_aggregation");
  add_task("prune", "stats_retention_prune");
  add_task("upgrade", "image_upgrade_check");  // no handler: never listed as due
  auto ok = std::make_shared<ScriptedHandler>(ScriptedHandler::Mode::Succeed);
  auto failing = std::make_shared<ScriptedHandler>(ScriptedHandler::Mode::Fail);
  auto worker = spawn({{ipc::TaskKind::StatsAggregation, ok}, {ipc::TaskKind::StatsRetentionPrune, failing}});
  // Held from the start: two runnable tasks are enabled.
  EXPECT_TRUE(eventually([&] { return lifecycle_->hold_count() == 1; }));
  ASSERT_TRUE(eventually([&] { return finished("agg") && finished("prune"); }));
  const auto agg = runs("agg");
  ASSERT_EQ(agg.size(), 1u);
  EXPECT_EQ(agg[0].status, "success");
  EXPECT_EQ(agg[0].message, std::nullopt);
  EXPECT_EQ(agg[0].started_at, "2026-03-01 10:05:00");
  EXPECT_EQ(runs("prune")[0].status, "error");
  // The text the handler threw reaches the row unchanged.
  EXPECT_EQ(runs("prune")[0].message, "stats aggregation: disk full");
  EXPECT_TRUE(runs("upgrade").empty());
  // Next due 300 s after the run started: not before the clock gets there.
  std::this_thread::sleep_for(200ms);
  // 200 ms spans about four polls with the clock standing still at 10:05:00.987, so a second row
  // here would mean the interval was ignored.
  EXPECT_EQ(runs("agg").size(), 1u);
  now_ = core::db::parse_timestamp_column("2026-03-01T10:10:00Z");
  ASSERT_TRUE(eventually([&] { return finished("agg", 2); }));
  EXPECT_EQ(ok->started.load(), 2);
  EXPECT_EQ(stop(worker, 5s), "");
}

TEST_F(SchedulerWorkerTest, RunNowRequestsRunUnderTheirOpenRun) {
  add_task("agg", "stats_aggregation");
  add_task("backup", "auto_backup");
  auto ok = std::make_shared<ScriptedHandler>(ScriptedHandler::Mode::Succeed);
  // The clock before the task is due: only the requests run it.
  now_ = core::db::parse_timestamp_column("2026-03-01T10:01:00Z");
  auto worker = spawn({{ipc::TaskKind::StatsAggregation, ok}});
  const auto send = worker.runnow_sender();
  for (const char* id : {"agg", "backup"}) {
    const std::string task_id = id;
    auto task = db_->run_blocking([task_id](SQLite::Database& c) { return core::scheduler::get_task(c, task_id); });
    // The test plays the requester and opens the run itself. The row has to come after spawn,
    // which closes each run it finds open, and before the send, since the worker records the
    // outcome in that row.
    sql("INSERT INTO task_runs (id, task_id, started_at, status) VALUES ('run-" + task_id + "', '" + task_id +
        "', '2026-03-01 10:01:00', 'running')");
    EXPECT_TRUE(send({task, "run-" + task_id}));
  }
  ASSERT_TRUE(eventually([&] { return finished("agg") && finished("backup"); }));
  EXPECT_EQ(runs("agg")[0].status, "success");
  // A request for a kind without a handler still gets its run closed, with this message, instead
  // of staying "running".
  EXPECT_EQ(runs("backup")[0].message, "no handler registered");
  EXPECT_EQ(stop(worker, 5s), "");
  // A stopped worker takes no more requests.
  EXPECT_FALSE(send({ipc::SchedulerTaskRecord{}, "late"}));
}

TEST_F(SchedulerWorkerTest, StoppingCancelsDueRunsAndClosesThoseOutlivingTheGrace) {
  add_task("agg", "stats_aggregation");
  auto honouring = std::make_shared<ScriptedHandler>(ScriptedHandler::Mode::HonourCancel);
  auto worker = spawn({{ipc::TaskKind::StatsAggregation, honouring}});
  ASSERT_TRUE(eventually([&] { return honouring->started.load() == 1; }));
  // The handler ends as soon as its token is cancelled, well within the 5 s, so no run is left to
  // close and shutdown does not throw.
  EXPECT_EQ(stop(worker, 5s), "");
  EXPECT_EQ(runs("agg")[0].message, "handler cancelled");

  // The clock has not moved, so with the first run still recorded the task would not be due before
  // 10:10:00. Clearing the rows makes it due at once for the second worker and leaves that
  // worker's run as the only one.
  sql("DELETE FROM task_runs");
  auto ignoring = std::make_shared<ScriptedHandler>(ScriptedHandler::Mode::IgnoreCancel);
  auto stubborn = spawn({{ipc::TaskKind::StatsAggregation, ignoring}});
  ASSERT_TRUE(eventually([&] { return ignoring->started.load() == 1; }));
  // The handler needs 8 s and the grace is 5 s; the error gives the grace in milliseconds, hence
  // 5000.
  EXPECT_EQ(stop(stubborn, 5s), "shutdown grace (5000ms) expired");
  const auto closed = runs("agg");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].status, "error");
  EXPECT_EQ(closed[0].message, "shutdown grace expired");
}

TEST_F(SchedulerWorkerTest, RunsAnEarlierDaemonLeftOpenAreClosedAtStart) {
  add_task("agg", "stats_aggregation");
  sql("INSERT INTO task_runs (id, task_id, started_at, status) VALUES ('orphan', 'agg', '2026-03-01 09:00:00', 'running')");
  auto ok = std::make_shared<ScriptedHandler>(ScriptedHandler::Mode::Succeed);
  auto worker = spawn({{ipc::TaskKind::StatsAggregation, ok}});
  // Closed before the worker polls, so the task is due again at once.
  ASSERT_TRUE(eventually([&] { return finished("agg", 2); }));
  // The orphan started at 09:00:00 and so sorts before the new run of 10:05:00: r[0] is the closed
  // one, r[1] the worker's own.
  const auto r = runs("agg");
  EXPECT_EQ(r[0].message, kRunLeftOpen);
  EXPECT_EQ(r[1].status, "success");
  EXPECT_EQ(stop(worker, 5s), "");
}

}  // namespace
}  // namespace tidewharf::daemon
