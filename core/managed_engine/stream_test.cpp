#include "core/managed_engine/stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/managed_engine/machine_test_support.hpp"

namespace tidewharf::core::managed_engine {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// A test clock: the first tick at once, every later one when the test
// delivers it (ticks delivered ahead wait in line, like missed ticks).
class HandTicker final : public StatusTicker {
 public:
  HandTicker(const asio::any_io_executor& executor, int* pending) : timer_(executor), pending_(pending) {}
  asio::awaitable<void> due() override {
    while (!first_ && *pending_ == 0) {
      timer_.expires_after(5ms);
      co_await timer_.async_wait(asio::use_awaitable);
    }
  }
  void take() override {
    if (first_) {
      first_ = false;
    } else {
      --*pending_;
    }
  }

 private:
  asio::steady_timer timer_;
  int* pending_;
  bool first_ = true;
};

struct StreamFixture {
  MachineFixture f;
  std::shared_ptr<ManagedEngineManager> manager;
  int pending_ticks = 0;

  explicit StreamFixture(bool tools = true) : manager(f.manager(ManagedEngine::PodmanMachine, !tools)) {
    f.podman_version();
    f.podman_machine("running");
  }
  ManagedEngineStatusStream stream() {
    return stream_managed_engine_status(manager, manager->subscribe_status(), kStatusStreamPeriod,
                                        [this](const asio::any_io_executor& executor, std::chrono::nanoseconds) {
                                          return std::make_unique<HandTicker>(executor, &pending_ticks);
                                        });
  }
};

// The stream's next item, or none when `wait` passes first.
asio::awaitable<std::optional<ManagedEngineStatus>> next_within(ManagedEngineStatusStream& stream,
                                                                std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  auto first = co_await (stream.next() || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  co_return std::nullopt;
}

TEST(MachineEngineStatusStream, FirstItemAtOnceThenOnlyChanges) {
  for (const bool tools : {true, false}) {
    StreamFixture s(tools);
    testing::run_async([&]() -> asio::awaitable<void> {
      // Made inside: its clock lives on this coroutine's context.
      auto stream = s.stream();
      const auto started = std::chrono::steady_clock::now();
      auto first = co_await next_within(stream, 5000ms);
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
      if (!first) {
        ADD_FAILURE() << "no first item";
        co_return;
      }
      EXPECT_EQ(first->cli_installed, tools);
      EXPECT_EQ(first->state, tools ? ManagedEngineState::Running : ManagedEngineState::Idle);

      // Three more ticks of an unchanged engine: nothing more.
      s.pending_ticks = 3;
      EXPECT_FALSE(co_await next_within(stream, 1500ms));
      EXPECT_EQ(s.pending_ticks, 0);

      // A publication that differs in lastError alone is passed on at once.
      ManagedEngineStatus changed = *first;
      changed.last_error = first->last_error ? std::string() : std::string("boom");
      publish_managed_engine_status(*s.manager, changed);
      EXPECT_EQ(co_await next_within(stream, 1000ms), changed);
      publish_managed_engine_status(*s.manager, changed);
      EXPECT_FALSE(co_await next_within(stream, 300ms));

      // A published "starting" comes before any tick.
      publish_managed_engine_transition(*s.manager, changed, false);
      auto starting = co_await next_within(stream, 1000ms);
      EXPECT_TRUE(starting && starting->state == ManagedEngineState::Starting);
    }());
  }
}

TEST(MachineEngineStatusStream, StreamsAreIndependentAndEndWithThePublisher) {
  StreamFixture s;
  // What was published before the stream was built counts as seen.
  ManagedEngineStatus old;
  old.socket_path = "/old.sock";
  publish_managed_engine_status(*s.manager, old);
  testing::run_async([&]() -> asio::awaitable<void> {
    auto one = s.stream();
    auto two = s.stream();
    auto a = co_await next_within(one, 5000ms);
    auto b = co_await next_within(two, 5000ms);
    if (!a || !b) {
      ADD_FAILURE() << "no first items";
      co_return;
    }
    EXPECT_EQ(a->socket_path, s.f.default_socket(ManagedEngine::PodmanMachine));
    EXPECT_EQ(*a, *b);
    // A change of socketPath alone is an item.
    ManagedEngineStatus moved = *a;
    moved.socket_path = "/moved.sock";
    publish_managed_engine_status(*s.manager, moved);
    EXPECT_EQ(co_await next_within(one, 1000ms), moved);
    s.manager.reset();
    // `two` sees the newest value first, then the end.
    EXPECT_EQ(co_await next_within(two, 1000ms), moved);
    EXPECT_EQ(co_await next_within(two, 1000ms), std::nullopt);
  }());
}

TEST(MachineEngineStatusStream, SteadyTickerCatchesUpMissedTicks) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ticker = steady_status_ticker(co_await asio::this_coro::executor, 200ms);
    const auto started = std::chrono::steady_clock::now();
    co_await ticker->due();
    ticker->take();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 50ms);
    asio::steady_timer busy(co_await asio::this_coro::executor, 650ms);  // a slow refresh
    co_await busy.async_wait(asio::use_awaitable);
    for (int i = 0; i < 3; ++i) {  // due at 200, 400 and 600 ms
      co_await ticker->due();
      ticker->take();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 700ms);
    co_await ticker->due();  // back on schedule: 800 ms
    ticker->take();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 790ms);
  }());
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
