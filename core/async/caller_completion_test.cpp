#include "core/async/caller_completion.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/async/blocking.hpp"
#include "core/async/work_in_flight.hpp"
#include "testing/watched_executor.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
using ::tidewharf::testing::ExecutorWatch;
using ::tidewharf::testing::WatchedExecutor;

// The thread that ran the work holds no copy of the caller's executor once
// the count has fallen: the exit may destroy that executor at once.
TEST(CallerCompletion, LetsEveryCopyOfTheCallersExecutorGoBeforeTheCountFalls) {
  ASSERT_EQ(work_in_flight(), 0u) << "another test left work in flight";
  asio::io_context io;
  ExecutorWatch watch;
  const WatchedExecutor caller(io.get_executor(), &watch);
  int answer = 0;
  CallerCompletion completion(asio::bind_executor(caller, [&answer](int value) { answer = value; }));
  // The completion is made, completed and destroyed on the work's thread,
  // as a handed-over job is.
  std::thread work([completion = std::move(completion)]() mutable { completion.complete(7); });
  work.join();
  EXPECT_EQ(watch.late_drops.load(), 0) << "the work's thread dropped the executor after the count fell";
  io.run();
  EXPECT_EQ(answer, 7);
}

// The same for a coroutine that hands blocking work over, the work holding a
// copy of the caller's executor as work that captures a strand does.
TEST(CallerCompletion, BlockingWorkLetsTheCallersExecutorGoBeforeTheCountFalls) {
  ASSERT_EQ(work_in_flight(), 0u) << "another test left work in flight";
  asio::io_context io;
  ExecutorWatch watch;
  const WatchedExecutor caller(io.get_executor(), &watch);
  // A pool of its own, joined before the check: the pool's thread may still
  // be ending the job when the caller has resumed.
  asio::thread_pool pool(1);
  int answer = 0;
  asio::co_spawn(
      caller,
      [&answer, &pool, caller]() -> asio::awaitable<void> {
        auto step = run_blocking_on(pool, [held = caller] {
          static_cast<void>(held);
          return 7;
        });
        answer = co_await std::move(step);
      },
      [](std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
      });
  io.run();
  pool.join();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(watch.late_drops.load(), 0) << "the pool's thread dropped the executor after the count fell";
}

}  // namespace
}  // namespace tidewharf::core::async
