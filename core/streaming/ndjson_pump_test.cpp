/*
 * Drives the pump with scripted event sources and checks the exact bytes of the lines, how frames
 * are grouped into chunks, and what is released when the body ends or is abandoned. One source
 * hands over single events and so gives one line per chunk; the others offer next_ready and so
 * exercise batching. pump_all runs the single-event cases and records the state left behind once
 * the pump is gone. The batching tests pull the pump themselves, because they look at whole chunks
 * rather than lines.
 */
#include "core/streaming/ndjson_pump.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <deque>
#include <vector>

#include "ipc_types/image_progress.hpp"
#include "ipc_types/trivy.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::streaming {
namespace {

namespace asio = boost::asio;
using Progress = ipc::PushImageProgress;
using Event = StreamEvent<Progress, error::CoreApiError>;

// Yields its script, then fails the test if it is read any further.
struct ScriptedSource {
  std::deque<Event> script;
  // False when the script holds a terminal event: the pump must then end from that event alone,
  // without coming back for more.
  bool exhausted_ok = true;
  asio::awaitable<std::optional<Event>> next() {
    if (script.empty()) {
      if (!exhausted_ok) ADD_FAILURE() << "read after the terminal frame";
      co_return std::nullopt;
    }
    Event event = std::move(script.front());
    script.pop_front();
    co_return event;
  }
};

// What a run left behind, read after the pump was destroyed: the stop signal must have completed
// and the activity count must be back at zero.
struct PumpRun {
  std::vector<std::string> lines;
  bool stop_completed = false;
  std::uint64_t activities_after = 0;
};

// Pulls the pump to its end (or `pulls` lines, then drops it).
PumpRun pump_all(std::deque<Event> script, bool exhausted_ok, std::size_t pulls = 100) {
  backend_host::DaemonLifecycle lifecycle(std::chrono::seconds(60));
  PumpRun run;
  testing::run_async([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto [stop, stopped] = make_cancel_signal(executor);
    {
      // The pump lives in this inner scope so that its destructor has run before the signal and
      // the activity count are read below. That is what makes the early-drop case observable.
      auto pump = pump_stream_frames(ScriptedSource{std::move(script), exhausted_ok}, std::move(stop),
                                     lifecycle.begin_activity());
      EXPECT_EQ(lifecycle.active_count(), 1u);
      while (run.lines.size() < pulls) {
        auto line = co_await pump.next();
        if (!line) break;
        run.lines.push_back(line->joined());
      }
      // Fewer lines than asked for means the body ended by itself; one more pull checks that the
      // end is repeated and that the source is not read again.
      if (run.lines.size() < pulls) {
        EXPECT_FALSE(co_await pump.next());
      }
    }
    run.stop_completed = stopped.fired();
    run.activities_after = lifecycle.active_count();
  }());
  return run;
}

TEST(NdjsonPump, NumbersEveryFrameAndEndsAfterTheTerminalOne) {
  std::deque<Event> script;
  script.push_back(Event::heartbeat());
  script.push_back(Event::dropped(5));
  script.push_back(Event::data(Progress{.status = "Pushing"}));
  script.push_back(Event::error(error::CoreApiError::not_found("no such image")));
  // A read past the error event would turn this one into a fifth line, which the count below would
  // catch.
  script.push_back(Event::data(Progress{.status = "never read"}));
  const PumpRun run = pump_all(std::move(script), false);
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_EQ(run.lines[0], "{\"seq\":0,\"type\":\"heartbeat\"}\n");
  EXPECT_EQ(run.lines[1], "{\"seq\":1,\"type\":\"dropped\",\"payload\":{\"count\":5}}\n");
  EXPECT_EQ(run.lines[2], "{\"seq\":2,\"type\":\"data\",\"payload\":{\"status\":\"Pushing\",\"progress\":null,\"error\":null}}\n");
  // Finding the text at position 0 is a prefix check, so the wording of the message is left open.
  EXPECT_EQ(run.lines[3].rfind("{\"seq\":3,\"type\":\"error\",\"payload\":{\"code\":\"not_found\",\"message\":", 0), 0u)
      << run.lines[3];
  EXPECT_EQ(run.lines[3].find("details"), std::string::npos);
  EXPECT_TRUE(run.stop_completed);
  EXPECT_EQ(run.activities_after, 0u);
}

TEST(NdjsonPump, EndFrameAndEmptySources) {
  std::deque<Event> script;
  script.push_back(Event::data(Progress{}));
  script.push_back(Event::data(Progress{}));
  script.push_back(Event::end());
  const PumpRun ended = pump_all(std::move(script), false);
  ASSERT_EQ(ended.lines.size(), 3u);
  EXPECT_EQ(ended.lines[2], "{\"seq\":2,\"type\":\"end\"}\n");
  EXPECT_TRUE(ended.stop_completed);

  // A source that ends without a terminal event gives an empty body: the pump adds no end frame of
  // its own, yet still completes the signal and lets the activity go.
  const PumpRun empty = pump_all({}, true);
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_TRUE(empty.stop_completed);
  EXPECT_EQ(empty.activities_after, 0u);
}

TEST(NdjsonPump, DroppedEarlyReleasesTheActivityAndTheStop) {
  std::deque<Event> script;
  for (int i = 0; i < 3; ++i) script.push_back(Event::heartbeat());
  // One pull out of three events, then the pump is destroyed with two still unread.
  const PumpRun run = pump_all(std::move(script), true, 1);
  EXPECT_EQ(run.lines.size(), 1u);
  EXPECT_TRUE(run.stop_completed);
  EXPECT_EQ(run.activities_after, 0u);
}

// Hands over its script in batches of the given sizes, as the runner's
// event stream does with what it has ready.
struct BatchedSource {
  std::deque<Event> script;
  std::deque<std::size_t> batches;
  // The pump takes its event type from the return type of next(), so this has to exist, but it
  // must not be called when next_ready is there.
  asio::awaitable<std::optional<Event>> next() {
    ADD_FAILURE() << "read one event at a time";
    co_return std::nullopt;
  }
  asio::awaitable<std::vector<Event>> next_ready(std::size_t max) {
    std::vector<Event> events;
    // Once the listed sizes are used up, whatever remains of the script goes out in one batch, and
    // an empty batch then means the source is exhausted.
    const std::size_t n = batches.empty() ? script.size() : std::min(batches.front(), max);
    if (!batches.empty()) batches.pop_front();
    for (std::size_t i = 0; i < n && !script.empty(); ++i) {
      events.push_back(std::move(script.front()));
      script.pop_front();
    }
    co_return events;
  }
};

TEST(NdjsonPump, FramesReadyTogetherGoOutInOneChunk) {
  std::deque<Event> script;
  for (int i = 0; i < 4; ++i) script.push_back(Event::heartbeat());
  script.push_back(Event::end());
  testing::run_async([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto [stop, stopped] = make_cancel_signal(executor);
    auto pump =
        pump_stream_frames(BatchedSource{std::move(script), {3, 2}}, std::move(stop), std::nullopt);
    std::vector<std::string> chunks;
    while (auto chunk = co_await pump.next()) chunks.push_back(chunk->joined());
    // Sizes 3 and 2 split five events into frames 0 to 2 and 3 to 4: numbering carries on across
    // chunks instead of restarting. The end frame closes the second chunk, so the third pull
    // returns none and the loop stops.
    EXPECT_EQ(chunks, (std::vector<std::string>{
                          "{\"seq\":0,\"type\":\"heartbeat\"}\n{\"seq\":1,\"type\":\"heartbeat\"}\n"
                          "{\"seq\":2,\"type\":\"heartbeat\"}\n",
                          "{\"seq\":3,\"type\":\"heartbeat\"}\n{\"seq\":4,\"type\":\"end\"}\n"}));
    EXPECT_TRUE(stopped.fired());
  }());
}

// A large text a frame carries is spliced into the chunk from where it lies
// in the frame, which the chunk keeps; the bytes stay those of the lines.
TEST(NdjsonPump, ALargeReportIsWrittenFromTheFrameNotCopied) {
  using ScanEvent = StreamEvent<ipc::TrivyScanFrame, error::CoreApiError>;
  // 102402 bytes, above the 65536 of kSpliceSize, so this report is spliced; the two-byte report
  // after it stays inline.
  const std::string report = "[" + std::string(100 * 1024, '1') + "]";
  std::vector<ipc::TrivyScanFrame> frames = {
      {ipc::TrivyScanProgress{ipc::TrivyScanStage::Analyzing, "Detected OS: alpine"}},
      {ipc::TrivyScanResult{json::SortedJsonText{report}}},
      {ipc::TrivyScanResult{json::SortedJsonText{"{}"}}},
  };
  std::string expected;
  for (std::uint64_t seq = 0; seq < frames.size(); ++seq) {
    // The expected bytes come from writing each frame as a line of its own. This has to happen
    // before the loop below moves the frames into the script.
    expected += ipc::stream_frame_line(ipc::StreamFrameEnvelope<ipc::TrivyScanFrame>{
        seq, ipc::StreamFrameKind<ipc::TrivyScanFrame>::data(frames[seq])});
  }
  expected += "{\"seq\":3,\"type\":\"end\"}\n";
  std::deque<ScanEvent> script;
  for (auto& frame : frames) script.push_back(ScanEvent::data(std::move(frame)));
  script.push_back(ScanEvent::end());
  struct OneBatch {
    std::deque<ScanEvent> script;
    asio::awaitable<std::optional<ScanEvent>> next() { co_return std::nullopt; }
    asio::awaitable<std::vector<ScanEvent>> next_ready(std::size_t) {
      // Ignores the limit and hands over all four events, so that the progress line, both reports
      // and the end share one chunk.
      std::vector<ScanEvent> events(std::make_move_iterator(script.begin()), std::make_move_iterator(script.end()));
      script.clear();
      co_return events;
    }
  };
  testing::run_async([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto [stop, stopped] = make_cancel_signal(executor);
    auto pump = pump_stream_frames(OneBatch{std::move(script)}, std::move(stop), std::nullopt);
    auto chunk = co_await pump.next();
    // Checked by hand because the ASSERT macros leave with a plain return, which a coroutine does
    // not allow.
    if (!chunk) {
      ADD_FAILURE() << "no chunk";
      co_return;
    }
    // Joining puts the spliced report back at its place in the text, so a wrong splice position
    // would show up here.
    EXPECT_EQ(chunk->joined(), expected);
    EXPECT_EQ(chunk->splices.size(), 1u);
    if (!chunk->splices.empty()) EXPECT_EQ(chunk->splices[0].bytes, report);
    // The text holds what is left of four short lines; had the report been copied into it, it
    // would exceed 100 KB.
    EXPECT_LT(chunk->text.size(), 1024u);
    // The splice points into a frame, so the chunk has to hold the frames for as long as it is
    // being written.
    EXPECT_TRUE(chunk->owner);
    EXPECT_FALSE(co_await pump.next());
  }());
}

}  // namespace
}  // namespace tidewharf::core::streaming
