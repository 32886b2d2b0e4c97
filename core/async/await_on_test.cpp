#include "core/async/await_on.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "testing/async.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// An io_context run by a thread of its own, as a task's own thread is.
struct OtherThread {
  OtherThread() = default;
  ~OtherThread() {
    work.reset();
    thread.join();
  }
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
};

asio::awaitable<std::string> answer_from(std::thread::id& ran_on) {
  ran_on = std::this_thread::get_id();
  co_return "done";
}

asio::awaitable<int> fail() {
  throw std::runtime_error("the engine went away");
  co_return 0;
}

// Waits `for_how_long`; true when it was cancelled first.
asio::awaitable<bool> wait_or_cancelled(std::chrono::microseconds for_how_long) {
  asio::steady_timer timer(co_await asio::this_coro::executor, for_how_long);
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return ec == asio::error::operation_aborted;
}

TEST(AwaitOn, TheTaskRunsThereAndItsResultOrFailureComesBack) {
  OtherThread other;
  std::thread::id ran_on;
  EXPECT_EQ(testing::run_async(await_on(other.io.get_executor(), answer_from(ran_on))), "done");
  EXPECT_EQ(ran_on, other.thread.get_id());
  try {
    testing::run_async(await_on(other.io.get_executor(), fail()));
    ADD_FAILURE() << "no failure came back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the engine went away");
  }
}

// A cancelled caller cancels the task where it runs, and resumes only once
// the task has ended.
TEST(AwaitOn, TheCallersCancellationReachesTheTask) {
  OtherThread other;
  std::atomic<bool> task_saw_it{false};
  testing::run_async([&]() -> asio::awaitable<void> {
    auto task = [&]() -> asio::awaitable<void> { task_saw_it = co_await wait_or_cancelled(24h); };
    asio::steady_timer soon(co_await asio::this_coro::executor, 20ms);
    co_await (await_on(other.io.get_executor(), task()) || soon.async_wait(asio::use_awaitable));
  }());
  EXPECT_TRUE(task_saw_it);
}

// The task ends on its thread just as the caller is cancelled on another,
// over and over: the cancellation handed over late must find nothing freed
// (the address sanitizer reports it otherwise).
TEST(AwaitOn, ACancellationCrossingTheTasksEndTouchesNothingFreed) {
  OtherThread other;
  int cancelled = 0;
  testing::run_async([&]() -> asio::awaitable<void> {
    for (int i = 0; i < 3000; ++i) {
      const auto lasts = std::chrono::microseconds(i % 40);
      asio::steady_timer caller_gives_up(co_await asio::this_coro::executor, std::chrono::microseconds((i * 7) % 40));
      auto raced = co_await (await_on(other.io.get_executor(), wait_or_cancelled(lasts)) ||
                             caller_gives_up.async_wait(asio::use_awaitable));
      if (raced.index() == 1) ++cancelled;
    }
  }());
  // Both ends were reached: a race, not one side every time.
  EXPECT_GT(cancelled, 0);
  EXPECT_LT(cancelled, 3000);
}

}  // namespace
}  // namespace tidewharf::core::async
