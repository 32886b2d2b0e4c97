#include "gui/streaming/channel_pump.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "testing/async.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::streaming {
namespace {

namespace asio = boost::asio;
using core::error::CoreApiError;
using Result = core::streaming::StreamResult<std::string, CoreApiError>;

// Yields its script, then either ends or waits until the run is stopped.
struct ScriptedProducer {
  std::deque<Result> script;
  bool wait_at_end = false;

  ScriptedProducer(std::deque<Result> s, bool wait) : script(std::move(s)), wait_at_end(wait) {}

  asio::awaitable<std::optional<Result>> next() {
    if (!script.empty()) {
      Result r = std::move(script.front());
      script.pop_front();
      co_return r;
    }
    if (wait_at_end) {
      asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await forever.async_wait(asio::use_awaitable);
    }
    co_return std::nullopt;
  }
};

// An endless producer of items.
struct EndlessProducer {
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
  EndlessProducer() = default;
  EndlessProducer(EndlessProducer&&) noexcept = default;
  ~EndlessProducer() {
    if (gone) *gone = true;
  }
  asio::awaitable<std::optional<Result>> next() {
    asio::steady_timer tick(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await tick.async_wait(asio::use_awaitable);
    co_return Result::ok("x");
  }
};

// Takes the first `accept` messages and refuses every later one.
class LimitedChannel : public shell::FrontendChannel {
 public:
  explicit LimitedChannel(std::size_t accept) : accept_(accept) {}
  bool send(std::string text) override {
    std::lock_guard lock(mutex_);
    ++attempts_;
    if (messages_.size() >= accept_) return false;
    messages_.push_back(std::move(text));
    return true;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::size_t attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }

 private:
  mutable std::mutex mutex_;
  std::size_t accept_;
  std::size_t attempts_ = 0;
  std::vector<std::string> messages_;
};

asio::awaitable<bool> pump_wait_until(const std::function<bool()>& done) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int i = 0; i < 5000; ++i) {
    if (done()) co_return true;
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return done();
}

TEST(ChannelPump, FramesOfARunAreNumberedAndEndWithOneTerminalFrame) {
  const CoreApiError failure = CoreApiError::other("disk full");
  struct Case {
    const char* name;
    std::deque<Result> script;
    std::vector<nlohmann::json> frames;
  };
  const std::vector<Case> cases = {
      {"no items", {}, {{{"seq", 0}, {"type", "end"}}}},
      {"fails at once",
       {Result::fail(failure)},
       {{{"seq", 0}, {"type", "error"}, {"payload", {{"code", "other_error"}, {"message", failure.what()}}}}}},
      {"items then end",
       {Result::ok("a"), Result::ok("b")},
       {{{"seq", 0}, {"type", "data"}, {"payload", "a"}},
        {{"seq", 1}, {"type", "data"}, {"payload", "b"}},
        {{"seq", 2}, {"type", "end"}}}},
  };
  for (const auto& c : cases) {
    auto channel = std::make_shared<testing::RecordingChannel>();
    auto registry = std::make_shared<StreamRegistry>();
    const StreamKey key = streams::build_stream_key("logs", "web");
    bool still_registered = true;
    testing::run_async([&]() -> asio::awaitable<void> {
      co_await stream_to_channel(registry, key, channel, ScriptedProducer(c.script, false));
      co_await pump_wait_until([&] { return channel->messages().size() >= c.frames.size(); });
    }());
    // The run and its pump have ended: the io_context ran out of work.
    testing::run_async([&]() -> asio::awaitable<void> { still_registered = co_await registry->is_stream_registered(key); }());
    std::vector<nlohmann::json> got;
    for (const auto& m : channel->messages()) got.push_back(nlohmann::json::parse(m));
    EXPECT_EQ(got, c.frames) << c.name;
    EXPECT_FALSE(still_registered) << c.name;
  }
}

TEST(ChannelPump, ARefusedThirdFrameUnregistersTheKeyAndStopsTheProducer) {
  auto channel = std::make_shared<LimitedChannel>(2);
  auto registry = std::make_shared<StreamRegistry>();
  const StreamKey key = streams::build_stream_key("stats", "web");
  EndlessProducer producer;
  auto gone = producer.gone;
  testing::run_async([&]() -> asio::awaitable<void> {
    co_await stream_to_channel(registry, key, channel, std::move(producer));
    EXPECT_TRUE(co_await pump_wait_until([&] { return channel->attempts() >= 3; }));
    EXPECT_TRUE(co_await pump_wait_until([&] { return gone->load(); })) << "the producer runs on";
    EXPECT_FALSE(co_await registry->is_stream_registered(key));
  }());
  ASSERT_EQ(channel->messages().size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(channel->messages()[1])["seq"], 1);
  EXPECT_EQ(channel->attempts(), 3u) << "nothing is tried after the refusal";
}

TEST(ChannelPump, AStoppedOrReplacedStreamSendsWhatItHadAndNoEndFrame) {
  auto first = std::make_shared<testing::RecordingChannel>();
  auto second = std::make_shared<testing::RecordingChannel>();
  auto registry = std::make_shared<StreamRegistry>();
  const StreamKey key = streams::build_stream_key("stats", "web");
  // Built outside the coroutine: one compiler mishandles braced lists in it.
  ScriptedProducer one({Result::ok("one")}, true);
  ScriptedProducer two({Result::ok("two")}, true);
  testing::run_async([&]() -> asio::awaitable<void> {
    co_await stream_to_channel(registry, key, first, std::move(one));
    EXPECT_TRUE(co_await pump_wait_until([&] { return first->messages().size() == 1; }));
    // The same key again: the first stream stops, the second keeps the entry.
    co_await stream_to_channel(registry, key, second, std::move(two));
    EXPECT_TRUE(co_await pump_wait_until([&] { return second->messages().size() == 1; }));
    EXPECT_TRUE(co_await registry->is_stream_registered(key));
    // A stop by name ends the second one the same way.
    co_await registry->cancel_stream(key);
  }());
  for (const auto& channel : {first, second}) {
    ASSERT_EQ(channel->messages().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(channel->messages()[0])["type"], "data");
  }
}

}  // namespace
}  // namespace tidewharf::gui::streaming
