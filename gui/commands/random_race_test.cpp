#include "gui/commands/random_race.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "testing/async.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<void> after(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::string> text_after(std::chrono::milliseconds delay, std::string text) {
  co_await after(delay);
  co_return text;
}

// A race inside a race, as the engine-events monitor waits for its stop,
// its next event and its heartbeat: whichever wins is named by its own
// position, in both starting orders (the coin decides; enough rounds see
// both).
TEST(RaceInRandomOrder, ARaceInsideARaceNamesEachWinnerByItsPosition) {
  struct Case {
    std::chrono::milliseconds stop, event, heartbeat;
    std::size_t outer, inner;  // inner only when the outer winner is the inner race
  };
  const Case cases[] = {{1ms, 200ms, 200ms, 0, 0}, {200ms, 1ms, 200ms, 1, 0}, {200ms, 200ms, 1ms, 1, 1}};
  for (const Case& c : cases) {
    for (int round = 0; round < 16; ++round) {
      testing::run_async([&]() -> asio::awaitable<void> {
        std::string event = "event " + std::to_string(round);
        auto woke = co_await race_in_random_order(
            after(c.stop), race_in_random_order(text_after(c.event, event), after(c.heartbeat)));
        EXPECT_EQ(woke.index(), c.outer);
        if (woke.index() != 1) co_return;
        const auto& inner = std::get<1>(woke);
        EXPECT_EQ(inner.index(), c.inner);
        if (inner.index() == 0) EXPECT_EQ(std::get<0>(inner), event);
      }());
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
