/*
 * Drives the registry through real cancel signals, with each test body run as a coroutine. The
 * receivers stay in the test while the senders move into the registry, so a fired receiver shows
 * that the registry, or a sender it handed back, stopped that stream. Together the cases cover
 * numbering, replacement, stale numbers and unknown keys.
 */
#include "gui/streams/stream_registry.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "testing/async.hpp"

namespace tidewharf::gui::streams {
namespace {

namespace asio = boost::asio;
using core::streaming::make_cancel_signal;
using testing::run_async;

// Both keys use the id "c1" and differ only in scope, so cancelling one must leave the other
// registered and unfired, while the numbers 0 and 1 come from one counter.
TEST(StreamRegistry, NumbersFromZeroAcrossKeysAndScopesAreApart) {
  run_async([]() -> asio::awaitable<void> {
    StreamRegistry registry;
    auto ex = co_await asio::this_coro::executor;
    auto a = make_cancel_signal(ex);
    auto b = make_cancel_signal(ex);
    EXPECT_EQ(co_await registry.register_stream(build_stream_key("terminal", "c1"), std::move(a.sender)), 0u);
    EXPECT_EQ(co_await registry.register_stream(build_stream_key("logs", "c1"), std::move(b.sender)), 1u);
    co_await registry.cancel_stream(build_stream_key("logs", "c1"));
    EXPECT_TRUE(b.receiver.fired());
    EXPECT_FALSE(a.receiver.fired());
    EXPECT_TRUE(co_await registry.is_stream_registered(build_stream_key("terminal", "c1")));
    EXPECT_FALSE(co_await registry.is_stream_registered(build_stream_key("logs", "c1")));
    // A copy is the same registry.
    StreamRegistry copy = registry;
    // Cancelling through the copy must reach the sender that was registered through the original.
    co_await copy.cancel_stream(build_stream_key("terminal", "c1"));
    EXPECT_TRUE(a.receiver.fired());
  }());
}

// The same key is registered twice, giving an old and a new number of which only the new one may
// remove the entry.
TEST(StreamRegistry, AReplacedKeyStopsTheOldStreamAndIgnoresItsStaleUnregister) {
  run_async([]() -> asio::awaitable<void> {
    StreamRegistry registry;
    auto ex = co_await asio::this_coro::executor;
    auto first = make_cancel_signal(ex);
    auto second = make_cancel_signal(ex);
    const StreamKey key = build_stream_key("terminal", "c1");
    const auto old_number = co_await registry.register_stream(key, std::move(first.sender));
    const auto new_number = co_await registry.register_stream(key, std::move(second.sender));
    EXPECT_TRUE(first.receiver.fired());
    // The stale number must yield none, and the next check proves that the successor's entry
    // survived the attempt.
    EXPECT_FALSE(co_await registry.unregister_stream(key, old_number));
    EXPECT_TRUE(co_await registry.is_stream_registered(key));
    auto handle = co_await registry.unregister_stream(key, new_number);
    EXPECT_TRUE(handle);
    EXPECT_FALSE(second.receiver.fired()) << "handed back unfired";
    // Unregistering hands the decision to stop over to the caller, so the receiver fires only
    // here.
    if (handle) handle->fire();
    EXPECT_TRUE(second.receiver.fired());
    // A second unregister with the right number finds the entry already removed.
    EXPECT_FALSE(co_await registry.unregister_stream(key, new_number));
  }());
}

TEST(StreamRegistry, CancelOfAnUnknownKeyChangesNothingAndAfterCancelUnregisterFindsNothing) {
  run_async([]() -> asio::awaitable<void> {
    StreamRegistry registry;
    auto ex = co_await asio::this_coro::executor;
    co_await registry.cancel_stream(build_stream_key("terminal", "never"));
    // On an empty table the missing key decides the result, although 0 is a number the registry
    // does hand out.
    EXPECT_FALSE(co_await registry.unregister_stream(build_stream_key("terminal", "never"), 0));
    auto signal = make_cancel_signal(ex);
    const StreamKey key = build_stream_key("stats", "x");
    const auto number = co_await registry.register_stream(key, std::move(signal.sender));
    co_await registry.cancel_stream(key);
    EXPECT_FALSE(co_await registry.unregister_stream(key, number));
  }());
}

}  // namespace
}  // namespace tidewharf::gui::streams
