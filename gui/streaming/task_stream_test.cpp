/*
 * Checks TaskStream by reading it directly, by releasing it early and by sending it through the
 * channel pump. The tests create the progress channel inside a coroutine, because it needs the
 * running executor, and hand the sending end to a task that stays idle until the stream is first
 * read. Records and the final end mark share that channel, which is what keeps a failure behind
 * the records sent before it.
 */
#include "gui/streaming/task_stream.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "testing/async.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::streaming {
namespace {

namespace asio = boost::asio;
using core::error::CommandError;

// Sends its records, then fails with `failure` unless it is empty.
asio::awaitable<void> scripted_task(TaskProgress<std::string> progress, std::vector<std::string> records,
                                    std::optional<std::string> failure) {
  // Sending never suspends, so all records are queued before the throw; the end mark that
  // TaskProgress queues on its release comes behind them.
  for (auto& r : records) progress.send(std::move(r));
  if (failure) throw CommandError::other(*failure);
  // The only coroutine keyword in this function. Without it the body would run, and throw, at the
  // call instead of when the stream starts the task.
  co_return;
}

// What the stream yields until it ends, as texts; a failure as "failure: <text>".
asio::awaitable<std::vector<std::string>> read_all(TaskStream<std::string>& stream) {
  std::vector<std::string> out;
  while (auto r = co_await stream.next()) {
    // Reading goes on after a failure, so a record or a second failure behind it would show up in
    // the list.
    out.push_back(r->has_item() ? r->item() : "failure: " + std::string(r->error().what()) + " [" +
                                                  std::string(r->error().code()) + "]");
  }
  // An ended stream stays ended.
  EXPECT_FALSE(co_await stream.next());
  co_return out;
}

TEST(TaskStream, RecordsInOrderThenTheFailureTextThenTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::optional<std::string> failure;
    std::vector<std::string> yielded;
  };
  // The "Other error: " prefix comes from the CommandError's own text, which TaskStream passes on
  // whole; the code in brackets is that of the CoreApiError it is wrapped in.
  const std::vector<Case> cases = {
      {"fails before sending", {}, "no network", {"failure: Other error: no network [other_error]"}},
      {"succeeds", {"a", "b"}, std::nullopt, {"a", "b"}},
      {"sends then fails", {"a", "b"}, "disk full", {"a", "b", "failure: Other error: disk full [other_error]"}},
  };
  for (const auto& c : cases) {
    auto got = testing::run_async([&]() -> asio::awaitable<std::vector<std::string>> {
      auto ends = make_task_progress<std::string>(co_await asio::this_coro::executor);
      TaskStream<std::string> stream(std::move(ends.receiver),
                                     scripted_task(std::move(ends.sender), c.records, c.failure));
      co_return co_await read_all(stream);
    }());
    EXPECT_EQ(got, c.yielded) << c.name;
  }
}

TEST(TaskStream, ReleasingTheStreamCancelsTheWaitingTask) {
  auto cancelled = std::make_shared<bool>(false);
  // The flag is a parameter rather than a capture, so the coroutine owns its share and can still
  // set it after the stream is gone.
  auto waiting_task = [](TaskProgress<std::string> progress, std::shared_ptr<bool> flag) -> asio::awaitable<void> {
    progress.send("started");
    asio::steady_timer download(co_await asio::this_coro::executor, std::chrono::hours(1));
    try {
      co_await download.async_wait(asio::use_awaitable);
    } catch (const boost::system::system_error&) {
      *flag = true;
      // Rethrowing ends the task here, so "never" is not sent.
      throw;
    }
    progress.send("never");
  };
  const auto started = std::chrono::steady_clock::now();
  testing::run_async([&]() -> asio::awaitable<void> {
    auto ends = make_task_progress<std::string>(co_await asio::this_coro::executor);
    TaskStream<std::string> stream(std::move(ends.receiver), waiting_task(std::move(ends.sender), cancelled));
    // This first read starts the task. The stream is then released at the end of the block, with
    // the task waiting on its timer, and its destructor requests the cancellation.
    auto first = co_await stream.next();
    EXPECT_TRUE(first && first->has_item() && first->item() == "started");
  }());
  EXPECT_TRUE(*cancelled);
  // Far below the timer's hour, so the run cannot have passed by waiting the download out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(TaskStream, ThroughTheChannelPumpTheFailureIsTheErrorFrame) {
  auto channel = std::make_shared<testing::RecordingChannel>();
  auto registry = std::make_shared<streams::StreamRegistry>();
  testing::run_async([&]() -> asio::awaitable<void> {
    auto ends = make_task_progress<std::string>(co_await asio::this_coro::executor);
    TaskStream<std::string> stream(std::move(ends.receiver),
                                   scripted_task(std::move(ends.sender), {"downloading"}, "checksum mismatch"));
    co_await stream_to_channel(registry, streams::build_stream_key("k3d-install", "k3d"), channel, std::move(stream));
  }());
  std::vector<nlohmann::json> frames;
  for (const auto& m : channel->messages()) frames.push_back(nlohmann::json::parse(m));
  // The error is terminal, so no end frame follows it: one record and one failure make exactly two
  // frames.
  const std::vector<nlohmann::json> expected = {
      {{"seq", 0}, {"type", "data"}, {"payload", "downloading"}},
      {{"seq", 1},
       {"type", "error"},
       {"payload", {{"code", "other_error"}, {"message", "Other error: checksum mismatch"}}}},
  };
  EXPECT_EQ(frames, expected);
}

}  // namespace
}  // namespace tidewharf::gui::streaming
