#include "core/backend_host/lifecycle.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <variant>

#include "testing/async.hpp"

namespace tidewharf::core::backend_host {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// True when the idle wait finished before `d` passed; false when it is still
// waiting (then it was abandoned).
asio::awaitable<bool> idle_within(DaemonLifecycle& lifecycle, std::chrono::milliseconds d) {
  auto idle = lifecycle.wait_until_idle();
  auto timer = sleep_for(d);
  auto which = co_await (std::move(idle) || std::move(timer));
  co_return which.index() == 0;
}

TEST(DaemonLifecycle, ZeroTimeoutIsIdleAtOnceWhenNothingIsOpen) {
  DaemonLifecycle lifecycle(0ns);
  EXPECT_TRUE(testing::run_async(idle_within(lifecycle, 60s)));
}

// Whatever keeps the daemon awake, the idle wait never finishes while it is
// open, and finishes once it is released.
TEST(DaemonLifecycle, ActivitiesAndHoldsKeepTheDaemonAwake) {
  struct Case {
    std::string name;
    bool hold;
  };
  for (const Case& c : {Case{"activity", false}, Case{"keep-awake hold", true}}) {
    SCOPED_TRACE(c.name);
    DaemonLifecycle lifecycle(0ns);
    std::variant<std::monostate, ActivityGuard, KeepAwakeHold> open;
    if (c.hold) {
      open = lifecycle.keep_awake();
    } else {
      open = lifecycle.begin_activity();
    }
    EXPECT_FALSE(testing::run_async(idle_within(lifecycle, 50ms)));

    bool released = false;
    bool idle_after_release = false;
    testing::run_async([&]() -> asio::awaitable<void> {
      auto executor = co_await asio::this_coro::executor;
      asio::co_spawn(
          executor,
          [&]() -> asio::awaitable<void> {
            co_await sleep_for(20ms);
            released = true;
            open = std::monostate{};
          },
          asio::detached);
      co_await lifecycle.wait_until_idle();
      idle_after_release = released;
    }());
    EXPECT_TRUE(idle_after_release);
  }
}

TEST(DaemonLifecycle, IdlePeriodStartsWhenTheLastOverlappingActivityEnds) {
  DaemonLifecycle lifecycle(1h);
  auto first = lifecycle.begin_activity();
  auto second = lifecycle.begin_activity();
  EXPECT_EQ(lifecycle.active_count(), 2u);
  first = ActivityGuard();
  EXPECT_EQ(lifecycle.active_count(), 1u);
  second = ActivityGuard();
  EXPECT_EQ(lifecycle.active_count(), 0u);
  // A full hour counts from the end of the second one, so it is not idle yet.
  EXPECT_FALSE(testing::run_async(idle_within(lifecycle, 30ms)));
}

// Activities that begin while the idle wait already counts down do not wake
// it; still, one open at its deadline holds it, and the idle period then runs
// from that activity's end.
TEST(DaemonLifecycle, ActivityDuringTheIdleCountdownPushesTheEndBack) {
  DaemonLifecycle lifecycle(100ms);
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration released_at{};
  testing::run_async([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(
        executor,
        [&]() -> asio::awaitable<void> {
          co_await sleep_for(40ms);
          auto guard = lifecycle.begin_activity();
          co_await sleep_for(150ms);
          released_at = std::chrono::steady_clock::now() - start;
        },
        asio::detached);
    co_await lifecycle.wait_until_idle();
  }());
  const auto idle_at = std::chrono::steady_clock::now() - start;
  EXPECT_GE(released_at, 190ms);
  EXPECT_GE(idle_at, released_at + 100ms);
  EXPECT_LT(idle_at, released_at + 5s);
}

TEST(DaemonLifecycle, TrackersCountOnlyWhileALifecycleIsInstalled) {
  EXPECT_FALSE(track_router_activity().has_value());

  auto lifecycle = new_daemon_lifecycle(0ns);
  install_lifecycle_handle(lifecycle);
  auto router = track_router_activity();
  auto request = track_request_activity();
  auto session = track_session_activity();
  ASSERT_TRUE(router && request && session);
  EXPECT_EQ(lifecycle->active_count(), 3u);

  clear_lifecycle_handle();
  EXPECT_FALSE(track_session_activity().has_value());
  // Guards taken before the slot was cleared still end their activities.
  router.reset();
  request.reset();
  session.reset();
  EXPECT_EQ(lifecycle->active_count(), 0u);
  EXPECT_TRUE(testing::run_async(idle_within(*lifecycle, 60s)));
}

TEST(DaemonLifecycle, MovedGuardEndsItsActivityOnce) {
  DaemonLifecycle lifecycle(0ns);
  auto guard = lifecycle.begin_activity();
  ActivityGuard moved = std::move(guard);
  guard = ActivityGuard();
  EXPECT_EQ(lifecycle.active_count(), 1u);
  moved = ActivityGuard();
  EXPECT_EQ(lifecycle.active_count(), 0u);
}

}  // namespace
}  // namespace tidewharf::core::backend_host
