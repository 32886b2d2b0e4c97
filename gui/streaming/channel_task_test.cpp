/*
 * Runs spawn_channel_stream_task with a scripted stream, a recording or limited channel and a real
 * StreamRegistry, then checks the frames, the reads, the abort runs and the registry entry. A test
 * moves its EventScript into the task, waits on the returned handle and looks at messages and
 * abort counts after run_async has returned. The locals that the coroutines and abort lambdas hold
 * by reference therefore have to outlive that call. The tests cover a terminal event, a plain end,
 * a failing stream, a stop, a refused frame and a second task under the same key.
 */
#include "gui/streaming/channel_task.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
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
using Event = core::streaming::StreamEvent<std::string, CoreApiError>;

// Yields its events, then ends, fails with `fail_at_end` or waits until it
// is abandoned. `before` runs at the start of every read; `reads` counts
// them.
struct EventScript {
  std::deque<Event> events;
  bool wait_at_end = false;
  std::function<asio::awaitable<void>()> before;
  // Shared because the script is moved into the task: a copy of the pointer taken beforehand still
  // sees the count.
  std::shared_ptr<int> reads = std::make_shared<int>(0);
  std::function<void()> fail_at_end;

  asio::awaitable<std::optional<Event>> next() {
    // Counted before anything can suspend or throw, so the read that ends or fails the stream
    // counts too: five events and then the end make 6 reads.
    ++*reads;
    if (before) co_await before();
    if (!events.empty()) {
      Event e = std::move(events.front());
      events.pop_front();
      co_return e;
    }
    // Reached only once the events are used up. The throw leaves through this coroutine, so the
    // task meets it as a failed read and turns it into an error event.
    if (fail_at_end) fail_at_end();
    if (wait_at_end) {
      // The task abandons this wait by cancelling it when a stop wins; the hour only has to be
      // longer than a test runs.
      asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await forever.async_wait(asio::use_awaitable);
    }
    co_return std::nullopt;
  }
};

// Takes the first `accept` messages and refuses every later one.
class TaskLimitedChannel : public shell::FrontendChannel {
 public:
  explicit TaskLimitedChannel(std::size_t accept) : accept_(accept) {}
  bool send(std::string text) override {
    // Checked before storing, so a refused message is not recorded. With accept_ at 2, the third
    // send finds two messages and returns false.
    if (messages.size() >= accept_) return false;
    messages.push_back(std::move(text));
    return true;
  }
  std::vector<std::string> messages;

 private:
  std::size_t accept_;
};

// Comparing parsed JSON keeps the order of members in the frame text out of the checks.
std::vector<nlohmann::json> parsed(const std::vector<std::string>& messages) {
  std::vector<nlohmann::json> out;
  for (const auto& m : messages) out.push_back(nlohmann::json::parse(m));
  return out;
}

nlohmann::json frame(int seq, const char* type) { return {{"seq", seq}, {"type", type}}; }
nlohmann::json data_frame(int seq, const char* item) { return {{"seq", seq}, {"type", "data"}, {"payload", item}}; }

const streams::StreamKey kTaskKey = streams::build_stream_key("image-pull", "t1");

TEST(ChannelTask, ForwardsEveryEventAndClosesWithExactlyOneTerminalFrame) {
  const CoreApiError failure = CoreApiError::other("manifest unknown");
  struct Case {
    const char* name;
    std::deque<Event> events;
    std::vector<nlohmann::json> frames;
    int reads;
    std::function<void()> fail_at_end = {};
  };
  // Takes code and message from the error itself, so an expected frame follows however
  // CoreApiError words its text.
  auto error_frame = [](int seq, const CoreApiError& e) {
    return nlohmann::json{{"seq", seq}, {"type", "error"}, {"payload", {{"code", e.code()}, {"message", e.what()}}}};
  };
  // The read counts show where the task stops. In the second case "a" is read, then the end event,
  // which is terminal, so reads is 2 and "b" stays in the script. A stream that merely runs out
  // needs one more read to learn so, and the closing end frame takes the next number, 5 after
  // frames 0 to 4.
  const std::vector<Case> cases = {
      {"ends without items", {}, {frame(0, "end")}, 1},
      {"an end followed by more", {Event::data("a"), Event::end(), Event::data("b")},
       {data_frame(0, "a"), frame(1, "end")}, 2},
      {"an error", {Event::error(failure), Event::data("b")},
       {{{"seq", 0}, {"type", "error"}, {"payload", {{"code", "other_error"}, {"message", failure.what()}}}}}, 1},
      {"ends after five frames without a terminal event",
       {Event::data("a"), Event::heartbeat(), Event::data("b"), Event::dropped(2), Event::data("c")},
       {data_frame(0, "a"), frame(1, "heartbeat"), data_frame(2, "b"),
        {{"seq", 3}, {"type", "dropped"}, {"payload", {{"count", 2}}}}, data_frame(4, "c"), frame(5, "end")},
       6},
      // A stream that fails, whatever it throws, ends with its error frame.
      {"fails with a core error", {Event::data("a")}, {data_frame(0, "a"), error_frame(1, CoreApiError::not_found("gone"))},
       2, [] { throw CoreApiError::not_found("gone"); }},
      {"fails with another exception", {}, {error_frame(0, CoreApiError::other("File name too long"))}, 1,
       [] { throw std::system_error(std::make_error_code(std::errc::filename_too_long)); }},
      {"fails with a throw of no exception type", {}, {error_frame(0, CoreApiError::other("stream producer failed"))}, 1,
       [] { throw 7; }},
  };
  for (const auto& c : cases) {
    auto channel = std::make_shared<testing::RecordingChannel>();
    auto registry = std::make_shared<streams::StreamRegistry>();
    EventScript script{c.events};
    script.fail_at_end = c.fail_at_end;
    // Has to be copied before the script is moved into the task, which leaves the script's own
    // pointer empty.
    auto reads = script.reads;
    int aborts = 0;
    testing::run_async([&]() -> asio::awaitable<void> {
      auto handle = co_await spawn_channel_stream_task(registry, kTaskKey, channel, std::move(script),
                                                       [&aborts] { ++aborts; });
      co_await handle.wait();
      // The task unregisters its key before it ends, so the entry must be gone as soon as wait
      // returns.
      EXPECT_FALSE(co_await registry->is_stream_registered(kTaskKey)) << c.name;
    }());
    EXPECT_EQ(parsed(channel->messages()), c.frames) << c.name;
    EXPECT_EQ(*reads, c.reads) << c.name << ": the stream is not read past its terminal event";
    // The abort action belongs to stops and refused frames; a stream that ends or fails by itself
    // must not run it.
    EXPECT_EQ(aborts, 0) << c.name;
  }
}

TEST(ChannelTask, AStopRunsTheAbortActionOnceAndSendsNothingMore) {
  struct Case {
    const char* name;
    std::deque<Event> events;
    std::size_t frames_before_stop;
  };
  const std::vector<Case> cases = {
      {"before the first item", {}, 0},
      {"mid-run", {Event::data("a")}, 1},
  };
  for (const auto& c : cases) {
    auto channel = std::make_shared<testing::RecordingChannel>();
    auto registry = std::make_shared<streams::StreamRegistry>();
    int aborts = 0;
    // The second value sets wait_at_end. Without it the script would run out, and the task could
    // close with an end frame before the stop arrived.
    EventScript script{c.events, true};
    testing::run_async([&]() -> asio::awaitable<void> {
      auto handle = co_await spawn_channel_stream_task(registry, kTaskKey, channel, std::move(script),
                                                       [&aborts] { ++aborts; });
      asio::steady_timer timer(co_await asio::this_coro::executor);
      // Polls until the expected frame is out, so the stop lands while the task waits for its next
      // event. With 0 frames expected the loop is skipped and the stop follows the spawn directly.
      while (channel->messages().size() < c.frames_before_stop) {
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
      }
      co_await registry->cancel_stream(kTaskKey);
      co_await handle.wait();
    }());
    EXPECT_EQ(channel->messages().size(), c.frames_before_stop) << c.name << ": no end frame after a stop";
    EXPECT_EQ(aborts, 1) << c.name;
  }
}

TEST(ChannelTask, AStopThatCameWithAReadyItemWins) {
  auto channel = std::make_shared<testing::RecordingChannel>();
  auto registry = std::make_shared<streams::StreamRegistry>();
  int aborts = 0;
  EventScript script{{Event::data("a")}};
  // The stop fires inside the read that goes on to yield "a", so both are ready together.
  // Whichever side of the wait completes first, the task looks at the signal again before it
  // forwards the item. The registry is captured by value because the function moves into the task
  // with the script.
  script.before = [registry]() -> asio::awaitable<void> { co_await registry->cancel_stream(kTaskKey); };
  testing::run_async([&]() -> asio::awaitable<void> {
    auto handle =
        co_await spawn_channel_stream_task(registry, kTaskKey, channel, std::move(script), [&aborts] { ++aborts; });
    co_await handle.wait();
  }());
  EXPECT_TRUE(channel->messages().empty());
  EXPECT_EQ(aborts, 1);
}

TEST(ChannelTask, ARefusedThirdFrameAbortsOnceAndUnregisters) {
  // "a" and "b" pass as frames 0 and 1, and "c" is refused. The task breaks out there, so the
  // scripted end is never read and no closing frame is tried.
  auto channel = std::make_shared<TaskLimitedChannel>(2);
  auto registry = std::make_shared<streams::StreamRegistry>();
  int aborts = 0;
  // Built outside the coroutine: one compiler mishandles braced lists in it.
  EventScript script{{Event::data("a"), Event::data("b"), Event::data("c"), Event::end()}};
  testing::run_async([&]() -> asio::awaitable<void> {
    auto handle =
        co_await spawn_channel_stream_task(registry, kTaskKey, channel, std::move(script), [&aborts] { ++aborts; });
    co_await handle.wait();
    // Nobody took the entry here, unlike after a stop, so the task has to remove it itself.
    EXPECT_FALSE(co_await registry->is_stream_registered(kTaskKey));
  }());
  EXPECT_EQ(parsed(channel->messages), (std::vector<nlohmann::json>{data_frame(0, "a"), data_frame(1, "b")}));
  EXPECT_EQ(aborts, 1);
}

TEST(ChannelTask, ANewerTaskUnderTheSameKeyStopsTheOlderOneSilently) {
  auto older = std::make_shared<testing::RecordingChannel>();
  auto newer = std::make_shared<testing::RecordingChannel>();
  auto registry = std::make_shared<streams::StreamRegistry>();
  int older_aborts = 0, newer_aborts = 0;
  const auto key = streams::build_stream_key("trivy-install", "trivy");
  // Both scripts have no events and wait, so neither task can finish by itself and each abort
  // counted below comes from a stop.
  EventScript older_script{{}, true};
  EventScript newer_script{{}, true};
  testing::run_async([&]() -> asio::awaitable<void> {
    auto first = co_await spawn_channel_stream_task(registry, key, older, std::move(older_script),
                                                    [&older_aborts] { ++older_aborts; });
    auto second = co_await spawn_channel_stream_task(registry, key, newer, std::move(newer_script),
                                                     [&newer_aborts] { ++newer_aborts; });
    // Registering the second task under the key has already stopped the first. Waiting for it to
    // end before looking at the registry matters: only then would a wrong removal of the newer
    // entry show.
    co_await first.wait();
    EXPECT_TRUE(co_await registry->is_stream_registered(key)) << "the stopped task leaves the newer entry";
    // Ends the second task, whose stream would otherwise hold the wait below for an hour.
    co_await registry->cancel_stream(key);
    co_await second.wait();
  }());
  EXPECT_TRUE(older->messages().empty());
  EXPECT_EQ(older_aborts, 1);
  EXPECT_EQ(newer_aborts, 1);
}

}  // namespace
}  // namespace tidewharf::gui::streaming
