#include "core/async/task_set.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/logging.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Set when the task's frame lets go of it: what a task owns is released
// while the runtime still runs.
struct Released {
  std::shared_ptr<std::atomic<int>> count;
  ~Released() { ++*count; }
};

asio::awaitable<void> wait_forever(std::shared_ptr<std::atomic<int>> released) {
  Released held{std::move(released)};
  asio::steady_timer timer(co_await asio::this_coro::executor, 24h);
  co_await timer.async_wait(asio::use_awaitable);
}

// Turns the stop away and sleeps on: the stop must give up on it.
asio::awaitable<void> ignore_the_stop(std::chrono::milliseconds sleep) {
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  co_await asio::this_coro::throw_if_cancelled(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, sleep);
  co_await timer.async_wait(asio::use_awaitable);
}

class TaskSetLog : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%l %v");
    platform::module_logger("core.async")->sinks().push_back(sink_);
  }
  void TearDown() override { platform::module_logger("core.async")->sinks().pop_back(); }
  std::string logged() {
    platform::module_logger("core.async")->flush();
    return out_.str();
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(TaskSetLog, StopEndsEveryTaskAndWaitsForItsFrameWithoutCallingItAFailure) {
  auto released = std::make_shared<std::atomic<int>>(0);
  TaskSet tasks;
  testing::run_async([&]() -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    tasks.spawn(executor, wait_forever(released), "monitor");
    tasks.spawn(executor, wait_forever(released), "sweep");
    EXPECT_FALSE(co_await tasks.wait_idle(20ms)) << "waiting stops nothing";
    EXPECT_EQ(tasks.running(), (std::vector<std::string>{"monitor", "sweep"}));
    EXPECT_TRUE((co_await tasks.stop(2s)).empty());
    EXPECT_EQ(released->load(), 2);
    EXPECT_TRUE(tasks.running().empty());
    // Started after the stop: stopped at once.
    tasks.spawn(executor, wait_forever(released), "late");
    EXPECT_TRUE(co_await tasks.wait_idle(2s));
    EXPECT_EQ(released->load(), 3);
  }());
  EXPECT_EQ(logged().find("failed"), std::string::npos) << logged();
}

TEST_F(TaskSetLog, AFailureIsLoggedWhenItHappensAndATaskThatWillNotStopIsNamed) {
  TaskSet tasks;
  testing::run_async([&]() -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    tasks.spawn(executor, []() -> asio::awaitable<void> {
      throw std::runtime_error("engine went away");
      co_return;
    }(), "pump");
    EXPECT_TRUE(co_await tasks.wait_idle(2s)) << "a failed task is no longer running";
    EXPECT_NE(logged().find("error background task pump failed: engine went away"), std::string::npos) << logged();
    tasks.spawn(executor, ignore_the_stop(300ms), "stubborn");
    EXPECT_EQ(co_await tasks.stop(30ms), std::vector<std::string>{"stubborn"});
    EXPECT_TRUE(co_await tasks.wait_idle(5s)) << "it ends in its own time";
  }());
}

}  // namespace
}  // namespace tidewharf::core::async
