#include "core/db/worker.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/async/work_in_flight.hpp"
#include "testing/watched_executor.hpp"

namespace tidewharf::core::db {
namespace {

namespace asio = boost::asio;
using ::tidewharf::testing::ExecutorWatch;
using ::tidewharf::testing::WatchedExecutor;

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
