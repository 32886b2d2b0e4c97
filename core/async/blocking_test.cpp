#include "core/async/blocking.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/async/blocking_test_support.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// A caller raced by a timer, at every moment around the work's end: it
// resumes only once the work is done, on its own thread, whichever won.
TEST(RunBlocking, ACancelledCallerResumesAfterTheWorkOnItsOwnExecutor) {
  asio::io_context io;
  int finished_before_resume = 0;
  int runs = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 200; ++i) {
          std::atomic<bool> done{false};
          const auto caller = std::this_thread::get_id();
          auto work = run_blocking([&done, i] {
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 20)));
            done = true;
            return i;
          });
          asio::steady_timer timer(io, std::chrono::microseconds(25 * (i % 40)));
          auto raced = std::move(work) || timer.async_wait(asio::use_awaitable);
          try {
            auto outcome = co_await std::move(raced);
            if (outcome.index() == 0) EXPECT_EQ(std::get<0>(outcome), i);
          } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), asio::error::operation_aborted);
          }
          EXPECT_EQ(std::this_thread::get_id(), caller);
          if (done) ++finished_before_resume;
          ++runs;
        }
      },
      asio::detached);
  io.run();
  EXPECT_EQ(runs, 200);
  EXPECT_EQ(finished_before_resume, 200);
}

// Long file work fills the blocking pool; the look-ups every call starts
// with still run at once on their own.
TEST(RunBlocking, LookUpsNeverWaitBehindFileWork) {
  // Made before the pool is held, so that a failing check lets the pool go
  // before this waits for the look-up.
  std::future<int> looked_up;
  test_support::HeldFilePool held;
  ASSERT_TRUE(held.holding(std::chrono::seconds(20)));
  looked_up = std::async(std::launch::async, [] {
    asio::io_context own;
    int answer = 0;
    asio::co_spawn(
        own, [&]() -> asio::awaitable<void> { answer = co_await run_lookup([] { return 42; }); }, asio::detached);
    own.run();
    return answer;
  });
  ASSERT_EQ(looked_up.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(looked_up.get(), 42);
}

}  // namespace
}  // namespace tidewharf::core::async
