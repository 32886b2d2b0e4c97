/*
 * Takes one tracker through its whole life on a single coroutine: three tasks with different
 * endings are started, a wait times out on the one still running, closing aborts it, and a late
 * task is refused. The warnings captured meanwhile show which endings were logged.
 */
#include "gui/local_domain_proxy/connections.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/async.hpp"

namespace tidewharf::gui::local_domain_proxy {
namespace {

TEST(LocalDomainProxyConnections, TracksUntilClosedAndAborted) {
  test_support::ProxyWarnings warnings;
  testing::run_async([&]() -> boost::asio::awaitable<void> {
    auto executor = co_await boost::asio::this_coro::executor;
    // Must be owned by a shared_ptr, since spawn_tracked calls shared_from_this.
    auto connections = std::make_shared<ProxyConnections>(executor);
    // One task waits until aborted, one throws, one ends at once.
    auto timer = std::make_shared<boost::asio::steady_timer>(executor, std::chrono::hours(1));
    auto waiting = [](std::shared_ptr<boost::asio::steady_timer> t) -> boost::asio::awaitable<void> {
      boost::system::error_code ec;
      // The cancellation lands in ec instead of being thrown, so the aborted task ends normally
      // and logs nothing.
      co_await t->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    };
    auto throwing = []() -> boost::asio::awaitable<void> {
      throw std::runtime_error("broken");
      // Never reached, but it makes the lambda a coroutine, so the exception comes when the task
      // runs, not when the lambda is called.
      co_return;
    };
    auto quick = []() -> boost::asio::awaitable<void> { co_return; };
    EXPECT_TRUE(connections->spawn_tracked(executor, waiting(timer), [timer] { timer->cancel(); }));
    EXPECT_TRUE(connections->spawn_tracked(executor, throwing(), [] {}));
    EXPECT_TRUE(connections->spawn_tracked(executor, quick(), [] {}));
    EXPECT_EQ(connections->size(), 3u);
    // Two endings take the count from 3 to 1, never to 0, so the deadline ends this wait.
    EXPECT_FALSE(co_await connections->wait_empty(std::chrono::milliseconds(50)));
    EXPECT_EQ(connections->size(), 1u);  // only the waiting one is left
    connections->close_and_abort();
    EXPECT_TRUE(co_await connections->wait_empty(std::chrono::milliseconds(500)));
    bool ran = false;
    auto marks = [](bool& flag) -> boost::asio::awaitable<void> {
      flag = true;
      co_return;
    };
    EXPECT_FALSE(connections->spawn_tracked(executor, marks(ran), [] {}));  // closed: dropped unrun
    // Gives a wrongly started task time to run before the flag is checked.
    boost::asio::steady_timer settle(executor, std::chrono::milliseconds(10));
    co_await settle.async_wait(boost::asio::use_awaitable);
    EXPECT_FALSE(ran);
  }());
  EXPECT_EQ(warnings.take(), std::vector<std::string>{"Local Domain proxy connection task failed: broken"});
}

}  // namespace
}  // namespace tidewharf::gui::local_domain_proxy
