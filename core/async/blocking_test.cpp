#include "core/async/blocking.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "core/async/blocking_test_support.hpp"
#include "core/async/work_in_flight.hpp"
#include "testing/async.hpp"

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

// Whether the count of work in flight is back to `level` within the bound.
bool back_to(std::size_t level, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (work_in_flight() > level) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The step counts in flight from its hand-over until its completion is
// posted, not until it runs: the caller's executor, never run meanwhile,
// has the completion queued once the count is down, and it kept work all
// along, so it would not have run out while the step ran.
TEST(RunBlocking, AStepIsInFlightUntilItsCompletionIsPostedAndHoldsItsCallersExecutor) {
  const std::size_t before = work_in_flight();
  asio::io_context io;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::optional<int> answer;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        answer = co_await run_blocking([&started, released] {
          started.set_value();
          released.wait();
          return 7;
        });
      },
      asio::detached);
  io.poll();
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(work_in_flight(), before + 1);
  io.poll();
  EXPECT_FALSE(io.stopped()) << "the caller's executor ran out of work while its step ran";

  release.set_value();
  EXPECT_TRUE(back_to(before, std::chrono::seconds(20)));
  EXPECT_FALSE(answer.has_value());
  io.run();
  EXPECT_EQ(answer, 7);
}

// A step may look at whether its caller gave it up: cancelled while it
// runs, or already before it was handed over.
TEST(RunBlocking, AStepSeesWhetherItsCallerGaveItUp) {
  enum class Cancel { Never, WhileItRuns, BeforeItStarts };
  const struct {
    const char* what;
    Cancel cancel;
    bool seen;
  } cases[] = {
      {"never given up", Cancel::Never, false},
      {"given up while it runs", Cancel::WhileItRuns, true},
      {"given up before it starts", Cancel::BeforeItStarts, true},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    asio::cancellation_signal signal;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::optional<bool> seen;
    std::exception_ptr failure;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // The answer is read after a cancellation too.
          co_await asio::this_coro::throw_if_cancelled(false);
          if (c.cancel == Cancel::BeforeItStarts) signal.emit(asio::cancellation_type::terminal);
          seen = co_await run_blocking([&started, released](const std::atomic<bool>& abandoned) {
            started.set_value();
            released.wait();
            return abandoned.load();
          });
        },
        asio::bind_cancellation_slot(signal.slot(), [&failure](std::exception_ptr e) { failure = e; }));
    std::thread runner([&io] { io.run(); });
    EXPECT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.what;
    if (c.cancel == Cancel::WhileItRuns) testing::cancel_on(io, signal);
    release.set_value();
    runner.join();
    EXPECT_FALSE(failure) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
  }
}

}  // namespace
}  // namespace tidewharf::core::async
