#include "core/db/worker.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/async/work_in_flight.hpp"
#include "core/db/baseline.hpp"
#include "core/db/db_error.hpp"
#include "core/db/fail_run.hpp"
#include "core/db/pragmas.hpp"
#include "testing/paths.hpp"
#include "testing/watched_executor.hpp"

namespace tidewharf::core::db {
namespace {

namespace asio = boost::asio;
using ::tidewharf::testing::ExecutorWatch;
using ::tidewharf::testing::WatchedExecutor;

// Runs `body` as a coroutine on a fresh io_context until it finishes and
// rethrows what it threw.
template <typename F>
void run_coroutine(F body) {
  asio::io_context io;
  std::exception_ptr failure;
  bool done = false;
  asio::co_spawn(io, body(), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  io.run();
  ASSERT_TRUE(done);
  if (failure) std::rethrow_exception(failure);
}

TEST(DbWorker, JobsRunOnTheWorkerThreadAndAnswerTheAwaitingCoroutine) {
  testing::TempDir dir;
  DbWorker worker(dir / "tidewharf.db");
  const auto caller = std::this_thread::get_id();
  run_coroutine([&]() -> asio::awaitable<void> {
    // Every operation is built before its co_await (GCC 12 mishandles
    // temporaries inside a co_await expression).
    auto create = worker.run([](SQLite::Database& db) { db.exec("CREATE TABLE t (x INTEGER)"); });
    co_await std::move(create);
    for (int i = 1; i <= 3; ++i) {
      auto insert = worker.run([i](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (" + std::to_string(i) + ")"); });
      co_await std::move(insert);
    }
    auto sum_op = worker.run([](SQLite::Database& db) { return db.execAndGet("SELECT sum(x) FROM t").getInt(); });
    const int sum = co_await std::move(sum_op);
    EXPECT_EQ(sum, 6);
    auto thread_op = call_db_worker(worker, [](SQLite::Database&) { return std::this_thread::get_id(); });
    const auto worker_thread = co_await std::move(thread_op);
    EXPECT_NE(worker_thread, caller);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    try {
      auto failing = worker.run([](SQLite::Database& db) { return db.execAndGet("SELECT * FROM missing").getInt(); });
      co_await std::move(failing);
      ADD_FAILURE() << "the job's failure was lost";
    } catch (const SQLite::Exception& e) {
      EXPECT_STREQ(e.what(), "no such table: missing");
    }
  });
  EXPECT_EQ(worker.run_blocking([](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM t").getInt(); }),
            3);
}

TEST(DbWorker, StoppedWorkerAnswersWithItsError) {
  testing::TempDir dir;
  DbWorker worker(dir / "tidewharf.db");
  worker.stop();
  EXPECT_THROW(worker.run_blocking([](SQLite::Database&) {}), DbWorkerError);
  EXPECT_THROW(run_coroutine([&]() -> asio::awaitable<void> {
                 auto op = worker.run([](SQLite::Database&) {});
                 co_await std::move(op);
               }),
               DbWorkerError);
}

TEST(DbWorker, OpeningFailureReachesTheCreator) {
  testing::TempDir dir;
  EXPECT_THROW(DbWorker(dir / "missing" / "tidewharf.db"), SQLite::Exception);
}

TEST(DbWorker, FailRunClosesOnlyAnOpenRun) {
  testing::TempDir dir;
  const auto path = dir / "tidewharf.db";
  run_db_migrations(path);
  DbWorker worker(path);
  worker.run_blocking([](SQLite::Database& db) {
    db.exec(
        "INSERT INTO task_runs (id, task_id, started_at, status) VALUES "
        "('open', 'stats-aggregation-default', '2024-01-01 00:00:00', 'running');"
        "INSERT INTO task_runs (id, task_id, started_at, finished_at, status, message) VALUES "
        "('done', 'stats-aggregation-default', '2024-01-01 00:00:00', '2024-01-01 00:01:00', 'success', NULL);");
  });
  run_coroutine([&]() -> asio::awaitable<void> {
    for (const char* id : {"open", "done", "unknown"}) {
      auto op = fail_run_on_db(worker, id);
      co_await std::move(op);
    }
  });
  struct Row {
    std::string status, message, finished_at;
  };
  auto row = [&](const std::string& id) {
    return worker.run_blocking([id](SQLite::Database& db) {
      SQLite::Statement q(db, "SELECT status, coalesce(message, ''), finished_at FROM task_runs WHERE id = ?1");
      q.bind(1, id);
      EXPECT_TRUE(q.executeStep());
      return Row{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()};
    });
  };
  const Row open = row("open");
  EXPECT_EQ(open.status, "error");
  EXPECT_EQ(open.message, "worker channel unavailable");
  EXPECT_EQ(open.finished_at.size(), 19u);  // "%Y-%m-%d %H:%M:%S"
  const Row done = row("done");
  EXPECT_EQ(done.status, "success");
  EXPECT_EQ(done.finished_at, "2024-01-01 00:01:00");
}

TEST(DbWorker, FailRunReportsTheDatabaseError) {
  testing::TempDir dir;
  DbWorker worker(dir / "tidewharf.db");  // no task_runs table
  try {
    run_coroutine([&]() -> asio::awaitable<void> {
      auto op = fail_run_on_db(worker, "r1");
      co_await std::move(op);
    });
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.kind(), DbError::Kind::Sqlite);
    EXPECT_STREQ(e.what(), "no such table: task_runs");
  }
}

// The worker's thread holds no copy of the caller's executor once the count
// of work in flight has fallen, whether the job answers or throws, and the
// job itself (which holds one, as a job that captures a strand does) goes
// before the count falls too: the exit may destroy the executor at once.
TEST(DbWorker, LetsTheCallersExecutorGoBeforeTheCountFalls) {
  ASSERT_EQ(core::async::work_in_flight(), 0u) << "another test left work in flight";
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "a job that throws" : "a job that answers");
    DbWorker worker([] { return SQLite::Database(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); });
    asio::io_context io;
    ExecutorWatch watch;
    const WatchedExecutor caller(io.get_executor(), &watch);
    std::string answer;
    asio::co_spawn(
        caller,
        [&]() -> asio::awaitable<void> {
          auto job = [held = caller, throws](SQLite::Database& db) {
            static_cast<void>(held);
            if (throws) throw std::runtime_error("refused");
            return db.execAndGet("SELECT 'kept'").getString();
          };
          try {
            auto call = call_db_worker(worker, std::move(job));
            answer = co_await std::move(call);
          } catch (const std::runtime_error& e) {
            answer = e.what();
          }
        },
        [](std::exception_ptr failure) {
          if (failure) std::rethrow_exception(failure);
        });
    io.run();
    // Joined before the check: the worker's thread may still be ending the
    // job when the caller has resumed.
    worker.stop();
    EXPECT_EQ(answer, throws ? "refused" : "kept");
    EXPECT_EQ(watch.late_drops.load(), 0) << "the worker's thread dropped the executor after the count fell";
  }
}

}  // namespace
}  // namespace tidewharf::core::db
