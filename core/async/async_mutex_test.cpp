/*
 * Tests the coroutine locks and ChangeSignal with small coroutines. The mutex test runs on four
 * threads to provoke overlap, while the other two run an io_context on the test's own thread, so
 * the order of steps is repeatable. yield_once suspends a coroutine while it holds a lock, which
 * gives the others a chance to get in.
 */
#include "core/async/async_mutex.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <vector>

#include "core/async/change_signal.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> yield_once() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(AsyncMutex, HoldersNeverOverlapAcrossThreadsAndSuspensions) {
  asio::thread_pool pool(4);
  AsyncMutex mutex;
  // These ints need no atomics: the coroutines touch them only under the guard, and the test reads
  // them after join. done is atomic because it is raised after the guard is gone.
  int inside = 0;
  int most_inside = 0;
  int total = 0;
  std::atomic<int> done{0};
  for (int i = 0; i < 40; ++i) {
    asio::co_spawn(pool, [&]() -> asio::awaitable<void> {
      for (int round = 0; round < 5; ++round) {
        auto guard = co_await mutex.lock();
        ++inside;
        most_inside = std::max(most_inside, inside);
        co_await yield_once();
        ++total;
        --inside;
      }
      ++done;
    }, asio::detached);
  }
  pool.join();
  EXPECT_EQ(done.load(), 40);
  // 40 coroutines times 5 rounds.
  EXPECT_EQ(total, 200);
  EXPECT_EQ(most_inside, 1);
}

TEST(AsyncSharedMutex, ReadersShareAndAWriterWaitsForThemAndBlocksLaterReaders) {
  asio::io_context io;
  AsyncSharedMutex mutex;
  std::vector<std::string> order;
  // The coroutines use the captures of these lambdas, so reader and writer must live until io.run
  // returns; name is taken by value and lives in the coroutine frame.
  auto reader = [&](std::string name) -> asio::awaitable<void> {
    auto guard = co_await mutex.lock_shared();
    order.push_back(name + "+");
    co_await yield_once();
    co_await yield_once();
    order.push_back(name + "-");
  };
  auto writer = [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    order.push_back("w+");
    co_await yield_once();
    order.push_back("w-");
  };
  asio::co_spawn(io, reader("a"), asio::detached);
  asio::co_spawn(io, reader("b"), asio::detached);
  asio::co_spawn(io, writer(), asio::detached);
  asio::co_spawn(io, reader("c"), asio::detached);
  io.run();
  // c asks while only readers hold the lock, yet it runs last because the writer is already
  // queued.
  const std::vector<std::string> expected{"a+", "b+", "a-", "b-", "w+", "w-", "c+", "c-"};
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(mutex.try_lock().owns());
}

TEST(ChangeSignal, WakesEveryWaiterThenForgets) {
  asio::io_context io;
  ChangeSignal signal;
  int woken = 0;
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      co_await signal.wait();
      ++woken;
    }, asio::detached);
  }
  // The waiters cannot finish before notify_all, so this run is limited in time; it only gets them
  // as far as wait.
  io.run_for(std::chrono::milliseconds(10));
  io.restart();
  signal.notify_all();
  io.run();
  EXPECT_EQ(woken, 3);
  // Nothing is remembered: a later waiter sleeps until the next notification.
  bool late = false;
  asio::steady_timer limit(io, std::chrono::milliseconds(30));
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await signal.wait();
    late = true;
  }, asio::detached);
  io.restart();
  // Gives the late waiter time to start; a remembered notification would set late here.
  io.run_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(late);
  signal.notify_all();
  io.restart();
  io.run_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(late);
}

}  // namespace
}  // namespace tidewharf::core::async
