#include "core/async/own_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/task_set.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<void> fail_on(std::thread::id& ran_on) {
  ran_on = std::this_thread::get_id();
  throw std::runtime_error("the pod went away");
  co_return;
}

// Waits until stopped and ends without an error, as a session that cuts
// its sockets at a stop does.
asio::awaitable<void> wait_for_the_stop(std::shared_ptr<std::atomic<int>> steps) {
  asio::steady_timer timer(co_await asio::this_coro::executor, 24h);
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec == asio::error::operation_aborted) ++*steps;
}

// The caller's own wait after the thread's task: the stop that ended the
// task must end it too.
asio::awaitable<void> session_then_wait(std::shared_ptr<std::atomic<int>> steps) {
  auto task = wait_for_the_stop(steps);
  co_await run_on_own_thread(std::move(task));
  ++*steps;
  asio::steady_timer timer(co_await asio::this_coro::executor, 24h);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(OwnThread, TheTaskRunsOnAThreadOfItsOwnAndItsFailureComesBack) {
  std::thread::id caller, ran_on;
  std::string failure;
  testing::run_async([&]() -> asio::awaitable<void> {
    caller = std::this_thread::get_id();
    try {
      auto task = fail_on(ran_on);
      co_await run_on_own_thread(std::move(task));
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  }());
  EXPECT_EQ(failure, "the pod went away");
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, caller);
}

TEST(OwnThread, AStopReachesTheTaskAndStaysForTheCallersNextWait) {
  auto steps = std::make_shared<std::atomic<int>>(0);
  TaskSet tasks;
  testing::run_async([&]() -> asio::awaitable<void> {
    tasks.spawn(co_await asio::this_coro::executor, session_then_wait(steps), "forward connection");
    asio::steady_timer settle(co_await asio::this_coro::executor, 50ms);
    co_await settle.async_wait(asio::use_awaitable);
    EXPECT_TRUE((co_await tasks.stop(2s)).empty());
  }());
  // The task saw the stop, its thread was joined, and the caller's wait
  // after it was stopped as well.
  EXPECT_EQ(steps->load(), 2);
}

}  // namespace
}  // namespace tidewharf::core::async
