#include "cli/stream/signals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::cli::stream {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// A listener that cannot be installed (no such signal) warns once and
// never ends: the work it races decides, instead of an interrupt at once.
TEST(StreamSignals, UninstallableListenerLeavesTheWorkAlone) {
  asio::io_context io;
  std::vector<std::string> warnings;
  std::optional<std::size_t> winner;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer work(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
        auto raced = co_await (wait_for_signal(100000, [&](const std::string& line) { warnings.push_back(line); }) ||
                               work.async_wait(asio::use_awaitable));
        winner = raced.index();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(winner, 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("warning: ", 0), 0u) << warnings[0];
}

}  // namespace
}  // namespace tidewharf::cli::stream
