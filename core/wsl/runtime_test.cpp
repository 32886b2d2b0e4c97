#include "core/wsl/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::wsl {
namespace {

using S = WslDaemonState;
using testing::run_async;

WslRuntime runtime_in_state(S state, std::shared_ptr<test::FakeDistro> runner) {
  WslRuntime runtime({"/nonexistent", "", test::quick_wsl_timings()}, std::move(runner));
  // Walk there through allowed moves only.
  const std::map<S, std::vector<S>> path{{S::Idle, {}},
                                         {S::Starting, {S::Starting}},
                                         {S::Running, {S::Starting, S::Running}},
                                         {S::Degraded, {S::Starting, S::Degraded}},
                                         {S::Stopping, {S::Starting, S::Degraded, S::Stopping}}};
  for (const S step : path.at(state)) run_async(transition_wsl_daemon_state(runtime, step));
  return runtime;
}

TEST(WslDaemonState, TransitionTableAndRefusalText) {
  const S order[] = {S::Idle, S::Starting, S::Running, S::Degraded, S::Stopping};
  // Rows: from; columns: to, in the order above.
  const bool allowed[5][5] = {{true, true, false, false, false},
                              {true, true, true, true, false},
                              {false, false, true, true, true},
                              {true, true, false, true, true},
                              {true, false, false, true, true}};
  for (int f = 0; f < 5; ++f) {
    for (int t = 0; t < 5; ++t) {
      auto runtime = runtime_in_state(order[f], std::make_shared<test::FakeDistro>());
      ASSERT_EQ(run_async(wsl_daemon_snapshot(runtime)).state, order[f]);
      if (allowed[f][t]) {
        run_async(transition_wsl_daemon_state(runtime, order[t]));
        EXPECT_EQ(run_async(wsl_daemon_snapshot(runtime)).state, order[t]) << f << "->" << t;
      } else {
        try {
          run_async(transition_wsl_daemon_state(runtime, order[t]));
          ADD_FAILURE() << f << "->" << t << " was allowed";
        } catch (const error::CoreApiError& e) {
          EXPECT_EQ(e.code(), "other_error");
          EXPECT_EQ(std::string(e.what()), "invalid WSL daemon state transition: " +
                                               std::string(wsl_daemon_state_name(order[f])) + " -> " +
                                               std::string(wsl_daemon_state_name(order[t])));
        }
        EXPECT_EQ(run_async(wsl_daemon_snapshot(runtime)).state, order[f]) << "a refusal changes nothing";
      }
    }
  }
}

boost::asio::awaitable<void> settle() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(30));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

TEST(WslHealthMonitor, ReplacingEndsTheOldOneAndStopEndsIt) {
  WslRuntime runtime({"/nonexistent", "", test::quick_wsl_timings()}, std::make_shared<test::FakeDistro>());
  run_async([&]() -> boost::asio::awaitable<void> {
    co_await restart_wsl_health_monitor(runtime);
    co_await settle();
    EXPECT_EQ(running_wsl_health_monitors(runtime), 1);
    co_await restart_wsl_health_monitor(runtime);
    co_await settle();
    EXPECT_EQ(running_wsl_health_monitors(runtime), 1) << "two monitors never run at once";
    co_await stop_wsl_health_monitor(runtime);
    co_await settle();
    EXPECT_EQ(running_wsl_health_monitors(runtime), 0);
    co_await stop_wsl_health_monitor(runtime);  // none running: nothing happens
  }());
}

}  // namespace
}  // namespace tidewharf::core::wsl
