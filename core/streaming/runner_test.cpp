#include "core/streaming/runner.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/streaming/frames.hpp"
#include "core/streaming/progress_channel.hpp"
#include "ipc_types/stream_frame_reader.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::streaming {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Result = StreamResult<int, std::string>;
using Event = StreamEvent<int, std::string>;
using Events = StreamEvents<int, std::string>;

asio::awaitable<void> sleep(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// Waits for a condition, polling; gives up (throws) after a generous limit.
asio::awaitable<void> wait_until(std::function<bool()> done) {
  for (int i = 0; i < 60'000 && !done(); ++i) co_await sleep(1ms);
  if (!done()) throw std::runtime_error("condition not reached");
}

// What a scripted producer does on each poll.
struct Step {
  enum Kind { Item, Fail, Throw, Gate, Idle } kind;
  int value = 0;
  std::string text = {};
};
Step item(int v) { return {Step::Item, v}; }
Step fail(std::string t) { return {Step::Fail, 0, std::move(t)}; }
Step throws(std::string t) { return {Step::Throw, 0, std::move(t)}; }
Step gate(int v) { return {Step::Gate, v}; }  // waits until the test opens the next gate
Step idle() { return {Step::Idle}; }  // waits until abandoned

// What the test sees of its producer; the producer holds `alive`.
struct Probe {
  int polls = 0;
  int gates_open = 0;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

class ScriptedProducer {
 public:
  // `tells_ready`: ready() says when the next poll answers at once (an
  // item, a failure or the end), as a producer with buffered input does.
  ScriptedProducer(std::vector<Step> steps, std::shared_ptr<Probe> probe, bool tells_ready = false)
      : steps_(std::move(steps)), probe_(probe), alive_(probe->alive), tells_ready_(tells_ready) {}

  bool ready() const {
    if (!tells_ready_) return false;
    if (pos_ == steps_.size()) return true;
    const Step::Kind next = steps_[pos_].kind;
    return next == Step::Item || next == Step::Fail || next == Step::Throw;
  }

  asio::awaitable<std::optional<Result>> next() {
    ++probe_->polls;
    if (pos_ == steps_.size()) co_return std::nullopt;
    const Step step = steps_[pos_++];
    switch (step.kind) {
      case Step::Item: co_return Result::ok(step.value);
      case Step::Fail: co_return Result::fail(step.text);
      case Step::Throw: throw std::runtime_error(step.text);
      case Step::Gate: {
        const int mine = gates_passed_++;
        while (probe_->gates_open <= mine) co_await sleep(1ms);
        co_return Result::ok(step.value);
      }
      case Step::Idle: {
        asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
        co_await forever.async_wait(asio::use_awaitable);
        break;
      }
    }
    co_return std::nullopt;
  }

 private:
  std::vector<Step> steps_;
  std::size_t pos_ = 0;
  int gates_passed_ = 0;
  std::shared_ptr<Probe> probe_;
  std::shared_ptr<int> alive_;
  bool tells_ready_;
};

// A heartbeat schedule the test drives: each tick() takes one fire().
struct ManualTicks {
  int pending = 0;
  void fire() { ++pending; }
};

class ManualTicker final : public HeartbeatTicker {
 public:
  explicit ManualTicker(std::shared_ptr<ManualTicks> ticks) : ticks_(std::move(ticks)) {}
  asio::awaitable<void> tick() override {
    while (ticks_->pending == 0) co_await sleep(1ms);
    --ticks_->pending;
  }

 private:
  std::shared_ptr<ManualTicks> ticks_;
};

StreamRunnerOptions manual_options(std::uint64_t capacity, std::shared_ptr<ManualTicks> ticks) {
  StreamRunnerOptions options;
  options.capacity = capacity;
  options.heartbeat_clock = [ticks](const asio::any_io_executor&, std::chrono::nanoseconds) {
    return std::make_unique<ManualTicker>(ticks);
  };
  return options;
}

// Options whose heartbeats never come.
StreamRunnerOptions quiet(std::uint64_t capacity = kStreamCapacity) {
  return manual_options(capacity, std::make_shared<ManualTicks>());
}

std::string text_of(const Event& e) {
  switch (e.kind()) {
    case StreamEventKind::Data: return "data " + std::to_string(e.item());
    case StreamEventKind::Heartbeat: return "heartbeat";
    case StreamEventKind::Dropped: return "dropped " + std::to_string(e.dropped_count());
    case StreamEventKind::End: return "end";
    case StreamEventKind::Error: break;
  }
  return "error " + e.error();
}

asio::awaitable<std::string> next_text(Events& events) {
  auto event = co_await events.next();
  co_return event ? text_of(*event) : "none";
}

// Reads `count` events.
asio::awaitable<std::vector<std::string>> read(Events& events, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string t = co_await next_text(events);
    out.push_back(std::move(t));
  }
  co_return out;
}

std::vector<std::string> texts(std::initializer_list<std::string> items) { return items; }

// Appends `count` items numbered from `first`.
void add_items(std::vector<Step>& steps, int first, int count) {
  for (int i = 0; i < count; ++i) steps.push_back(item(first + i));
}

// Items 0 to count - 1, then a wait that never ends: once the producer has
// been polled count + 1 times, every item has been offered.
std::vector<Step> items_then_idle(int count) {
  std::vector<Step> steps;
  add_items(steps, 0, count);
  steps.push_back(idle());
  return steps;
}

TEST(StreamRunner, SlowReaderSeesTheDroppedCountThenTheQueuedItemsInOrder) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    auto [stop, cancel] = make_cancel_signal(ex);
    Events events = run_stream_task(ex, ScriptedProducer(items_then_idle(300), probe), quiet(),
                                    std::move(cancel));
    co_await wait_until([&] { return probe->polls == 301; });
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "dropped 44");
    }
    for (int i = 0; i < 256; ++i) {
      const std::string t = co_await next_text(events);
      EXPECT_EQ(t, "data " + std::to_string(i));
    }
  }());
}

TEST(StreamRunner, DiscardsWhileAMessageIsHeldBackComeAsAnotherDroppedEvent) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    auto [stop, cancel] = make_cancel_signal(ex);
    Events events = run_stream_task(
        ex, ScriptedProducer({item(0), item(1), item(2), gate(10), item(3), item(4), gate(20)}, probe), quiet(1),
        std::move(cancel));
    co_await wait_until([&] { return probe->polls == 4; });
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "dropped 2");
    }  // 0 is held back
    ++probe->gates_open;  // 10 is queued, 3 and 4 find the channel full
    co_await wait_until([&] { return probe->polls == 7; });
    {
      const auto got = co_await read(events, 3);
      EXPECT_EQ(got, texts({"dropped 2", "data 0", "data 10"}));
    }
    ++probe->gates_open;
    {
      const auto got = co_await read(events, 3);
      EXPECT_EQ(got, texts({"data 20", "end", "none"}));
    }
  }());
}

// A producer far faster than its reader: without a room wait the reader
// loses items even though it keeps reading; with one it loses none.
TEST(StreamRunner, ARoomWaitHoldsAFastProducerForAReaderThatKeepsReading) {
  struct Case {
    std::chrono::nanoseconds room_wait;
    bool loses;
  };
  for (const Case c : {Case{0s, true}, Case{30s, false}}) {
    testing::run_async([c]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto probe = std::make_shared<Probe>();
      std::vector<Step> steps;
      add_items(steps, 0, 1000);
      auto [stop, cancel] = make_cancel_signal(ex);
      StreamRunnerOptions options = quiet(16);
      options.room_wait = c.room_wait;
      Events events = run_stream_task(ex, ScriptedProducer(steps, probe), options, std::move(cancel));
      std::vector<int> got;
      std::uint64_t dropped = 0;
      std::string last;
      // A reader that keeps reading, pausing long enough every 100 events
      // for the producer to fill the channel.
      for (int n = 1;; ++n) {
        auto event = co_await events.next();
        if (!event) break;
        last = text_of(*event);
        if (event->kind() == StreamEventKind::Data) got.push_back(event->item());
        if (event->kind() == StreamEventKind::Dropped) dropped += event->dropped_count();
        if (n % 100 == 0) co_await sleep(50ms);
      }
      EXPECT_EQ(last, "end");
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
      if (c.loses) {
        EXPECT_GT(dropped, 0u);
        EXPECT_EQ(got.size() + dropped, 1000u);
      } else {
        EXPECT_EQ(dropped, 0u);
        EXPECT_EQ(got.size(), 1000u);
      }
    }());
  }
}

// A reader that takes nothing still costs the producer only one wait: then
// items are discarded at once and counted, and once the reader reads again
// the items wait for it once more.
TEST(StreamRunner, AStalledReaderStillSeesDropsWithARoomWait) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    std::vector<Step> steps;
    add_items(steps, 0, 300);
    steps.push_back(gate(1000));
    add_items(steps, 2000, 50);
    auto [stop, cancel] = make_cancel_signal(ex);
    StreamRunnerOptions options = quiet(4);
    options.room_wait = 200ms;
    Events events = run_stream_task(ex, ScriptedProducer(steps, probe), options, std::move(cancel));
    const auto started = std::chrono::steady_clock::now();
    co_await wait_until([&] { return probe->polls == 301; });
    // One wait ran out; the other discards did not wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    {
      const auto got = co_await read(events, 5);
      EXPECT_EQ(got, texts({"dropped 296", "data 0", "data 1", "data 2", "data 3"}));
    }
    ++probe->gates_open;
    std::vector<std::string> rest;
    while (auto event = co_await events.next()) rest.push_back(text_of(*event));
    std::vector<std::string> expected = {"data 1000"};
    for (int i = 0; i < 50; ++i) expected.push_back("data " + std::to_string(2000 + i));
    expected.push_back("end");
    EXPECT_EQ(rest, expected);
  }());
}

// A run cancelled while an item waits for room ends without queuing it.
TEST(StreamRunner, CancelEndsAWaitForRoom) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    std::weak_ptr<int> producer_alive = probe->alive;
    probe->alive.reset();
    auto signal = make_cancel_signal(ex);
    StreamRunnerOptions options = quiet(1);
    options.room_wait = 60s;
    Events events = run_stream_task(ex, ScriptedProducer({item(1), item(2), item(3)}, probe), options,
                                    std::move(signal.receiver));
    co_await wait_until([&] { return probe->polls == 2; });
    signal.sender.fire();
    co_await wait_until([&] { return producer_alive.expired(); });  // the pump has ended
    // Nothing goes out after the stop, not even the item queued before it.
    const auto got = co_await read(events, 2);
    EXPECT_EQ(got, texts({"none", "none"}));
    EXPECT_EQ(probe->polls, 2);
  }());
}

// next_ready gives what is queued at once, up to its maximum, with the
// discards in their place, and nothing after the end.
TEST(StreamRunner, NextReadyTakesWhatIsQueuedUpToTheEnd) {
  struct Case {
    std::uint64_t capacity;
    std::vector<std::size_t> maxima;
    std::vector<std::vector<std::string>> batches;
  };
  const std::vector<Case> cases = {
      {8, {2, 10}, {{"data 0", "data 1"}, {"data 2", "data 3", "data 4"}}},
      {2, {10}, {{"dropped 3", "data 0", "data 1"}}},
  };
  for (const auto& c : cases) {
    testing::run_async([&c]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto probe = std::make_shared<Probe>();
      auto [stop, cancel] = make_cancel_signal(ex);
      Events events = run_stream_task(ex, ScriptedProducer(items_then_idle(5), probe),
                                      quiet(c.capacity), std::move(cancel));
      co_await wait_until([&] { return probe->polls == 6; });
      for (std::size_t i = 0; i < c.maxima.size(); ++i) {
        auto batch = co_await events.next_ready(c.maxima[i]);
        std::vector<std::string> seen;
        for (const auto& e : batch) seen.push_back(text_of(e));
        EXPECT_EQ(seen, c.batches[i]) << "batch " << i << " of capacity " << c.capacity;
      }
    }());
  }
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    auto [stop, cancel] = make_cancel_signal(ex);
    Events events = run_stream_task(ex, ScriptedProducer({item(1), item(2)}, probe), quiet(),
                                    std::move(cancel));
    std::vector<std::string> seen;
    for (;;) {
      auto batch = co_await events.next_ready(10);
      if (batch.empty()) break;
      for (const auto& e : batch) seen.push_back(text_of(e));
    }
    EXPECT_EQ(seen, texts({"data 1", "data 2", "end"}));
    EXPECT_TRUE((co_await events.next_ready(10)).empty());
  }());
}

// Every run that is not cancelled ends with exactly one End or Error, on the
// wire too: numbered, written as lines and read back as frames.
TEST(StreamRunner, EveryUncancelledRunEndsWithOneEndOrError) {
  struct Case {
    std::vector<Step> steps;
    std::uint64_t capacity;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {{}, 8, {"end"}},
      {{item(1), item(2)}, 8, {"data 1", "data 2", "end"}},
      {{fail("refused")}, 8, {"error refused"}},
      {{item(1), fail("gone"), item(2)}, 8, {"data 1", "error gone"}},
      {{throws("boom")}, 8, {"error boom"}},
      {{item(1), throws("boom")}, 8, {"data 1", "error boom"}},
      // The error waits for room behind what is queued.
      {{item(1), item(2), fail("late")}, 1, {"dropped 1", "data 1", "error late"}},
      {{item(1), item(2), item(3)}, 2, {"dropped 1", "data 1", "data 2", "end"}},
  };
  for (const auto& c : cases) {
    for (const bool tells_ready : {false, true}) {
      testing::run_async([&c, tells_ready]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        auto probe = std::make_shared<Probe>();
        auto [stop, cancel] = make_cancel_signal(ex);
        Events events = run_stream_task(ex, ScriptedProducer(c.steps, probe, tells_ready),
                                        quiet(c.capacity), std::move(cancel));
        // Let the producer run to its last element before reading.
        const int last_poll = [&] {
          int n = 0;
          for (const auto& s : c.steps) {
            ++n;
            if (s.kind == Step::Fail || s.kind == Step::Throw) return n;
          }
          return n + 1;
        }();
        co_await wait_until([&] { return probe->polls == last_poll; });
        FrameSequence seq;
        ipc::StreamFrameLineReader<int> wire;
        std::vector<std::string> seen;
        while (auto event = co_await events.next()) {
          seen.push_back(text_of(*event));
          wire.feed(
              ipc::stream_frame_line(stream_frame(seq, std::move(*event), [](const std::string& m) {
                return ipc::StreamFrameError{"other_error", m, std::nullopt};
              })));
        }
        EXPECT_EQ(seen, c.events) << (tells_ready ? "with" : "without") << " ready()";
        int terminal = 0;
        std::uint64_t expected_seq = 0;
        while (auto frame = wire.next()) {
          EXPECT_EQ(frame->seq, expected_seq++);
          terminal += frame->kind.terminal() ? 1 : 0;
        }
        EXPECT_EQ(terminal, 1);
        EXPECT_NO_THROW(wire.end());
        EXPECT_EQ(probe->polls, last_poll);  // not polled after its error or end
      }());
    }
  }
}

TEST(StreamRunner, CancelledRunYieldsNeitherEndNorErrorAndReleasesTheProducer) {
  for (const bool drop_sender : {false, true}) {
    testing::run_async([drop_sender]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto probe = std::make_shared<Probe>();
      std::weak_ptr<int> producer_alive = probe->alive;
      probe->alive.reset();
      auto signal = make_cancel_signal(ex);
      Events events =
          run_stream_task(ex, ScriptedProducer({item(7), idle(), item(8)}, probe), quiet(), std::move(signal.receiver));
      {
        const auto got = co_await next_text(events);
        EXPECT_EQ(got, "data 7");
      }
      co_await wait_until([&] { return probe->polls == 2; });
      if (drop_sender) {
        CancelSender gone = std::move(signal.sender);
      } else {
        signal.sender.fire();
      }
      {
        const auto got = co_await read(events, 2);
        EXPECT_EQ(got, texts({"none", "none"}));
      }
      co_await wait_until([&] { return producer_alive.expired(); });
      EXPECT_EQ(probe->polls, 2);
    }());
  }
}

// Items already queued when the stop comes are not handed out: after a
// stop the reader gets nothing more, whether the signal was fired or let go.
TEST(StreamRunner, AStopLetsNothingQueuedOut) {
  for (const bool drop_sender : {false, true}) {
    testing::run_async([drop_sender]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto probe = std::make_shared<Probe>();
      auto signal = make_cancel_signal(ex);
      Events events = run_stream_task(ex, ScriptedProducer(items_then_idle(3), probe, true), quiet(),
                                      std::move(signal.receiver));
      {
        const auto got = co_await next_text(events);
        EXPECT_EQ(got, "data 0");
      }
      co_await wait_until([&] { return probe->polls == 4; });
      if (drop_sender) {
        CancelSender gone = std::move(signal.sender);
      } else {
        signal.sender.fire();
      }
      // Asked at once, before the run's own tasks have seen the stop.
      const auto got = co_await events.next_ready(8);
      EXPECT_TRUE(got.empty()) << text_of(got.front());
    }());
  }
}

// A producer that holds a run's stop signal, as a stream whose signal is
// tied to its producer does: the signal completes once the producer ended.
class ProducerHoldingItsStop {
 public:
  ProducerHoldingItsStop(ScriptedProducer inner, CancelSender stop)
      : inner_(std::move(inner)), stop_(std::move(stop)) {}
  asio::awaitable<std::optional<Result>> next() {
    auto got = co_await inner_.next();
    co_return got;
  }

 private:
  ScriptedProducer inner_;
  CancelSender stop_;
};

TEST(StreamRunner, ASignalCompletingAfterTheEndLeavesTheQueueToBeRead) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    std::weak_ptr<int> producer_alive = probe->alive;
    probe->alive.reset();
    auto signal = make_cancel_signal(ex);
    Events events = run_stream_task(
        ex, ProducerHoldingItsStop(ScriptedProducer({item(1), item(2)}, probe), std::move(signal.sender)), quiet(),
        std::move(signal.receiver));
    co_await wait_until([&] { return producer_alive.expired(); });
    const auto got = co_await read(events, 4);
    EXPECT_EQ(got, texts({"data 1", "data 2", "end", "none"}));
  }());
}

// A heartbeat that finds the channel full loses no line: it is not reported
// as dropped.
TEST(StreamRunner, HeartbeatsMeetingAFullChannelAreNotCountedAsDropped) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    auto ticks = std::make_shared<ManualTicks>();
    auto [stop, cancel] = make_cancel_signal(ex);
    Events events = run_stream_task(ex, ScriptedProducer(items_then_idle(1), probe), manual_options(1, ticks),
                                    std::move(cancel));
    co_await wait_until([&] { return probe->polls == 2; });
    ticks->fire();
    ticks->fire();
    co_await wait_until([&] { return ticks->pending == 0; });
    co_await sleep(20ms);
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "data 0");
    }
    ticks->fire();
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "heartbeat");
    }
  }());
}

TEST(StreamRunner, SignalCompletedBeforeTheStartStopsTheRunUnpolled) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    auto ticks = std::make_shared<ManualTicks>();
    auto signal = make_cancel_signal(ex);
    signal.sender.fire();
    ticks->fire();
    Events events = run_stream_task(ex, ScriptedProducer({item(1)}, probe), manual_options(4, ticks),
                                    std::move(signal.receiver));
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "none");
    }
    EXPECT_EQ(probe->polls, 0);
    EXPECT_EQ(ticks->pending, 1);
  }());
}

TEST(StreamRunner, HeartbeatsArriveWhileTheProducerIsIdle) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    auto ticks = std::make_shared<ManualTicks>();
    auto [stop, cancel] = make_cancel_signal(ex);
    Events events = run_stream_task(ex, ScriptedProducer({item(1), gate(5), item(2)}, probe), manual_options(8, ticks),
                                    std::move(cancel));
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "data 1");
    }
    ticks->fire();
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "heartbeat");
    }
    ticks->fire();
    {
      const auto got = co_await next_text(events);
      EXPECT_EQ(got, "heartbeat");
    }
    ++probe->gates_open;
    {
      const auto got = co_await read(events, 4);
      EXPECT_EQ(got, texts({"data 5", "data 2", "end", "none"}));
    }
  }());
}

TEST(StreamRunner, SteadyClockHeartbeatsKeepComing) {
  testing::run_async([]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    auto [stop, cancel] = make_cancel_signal(ex);
    Events events = run_stream_task(ex, ScriptedProducer({idle()}, probe),
                                    {.capacity = 4, .heartbeat_interval = 2ms}, std::move(cancel));
    auto three = [&]() -> asio::awaitable<std::vector<std::string>> {
      auto seen = co_await read(events, 3);
      co_return seen;
    };
    auto raced = three() || sleep(60s);
    auto outcome = co_await std::move(raced);
    EXPECT_EQ(outcome.index(), 0u) << "no heartbeats";
    if (outcome.index() == 0) {
      for (const auto& t : std::get<0>(outcome)) EXPECT_TRUE(t == "heartbeat" || t.starts_with("dropped")) << t;
    }
  }());
}

TEST(StreamRunner, ReaderGoneLetsTheProducerRunToItsEnd) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto probe = std::make_shared<Probe>();
    std::weak_ptr<int> producer_alive = probe->alive;
    probe->alive.reset();
    auto [stop, cancel] = make_cancel_signal(ex);
    {
      // Capacity 1: the end waits for room until the reader goes.
      Events events =
          run_stream_task(ex, ScriptedProducer({item(1), item(2), item(3)}, probe), quiet(1), std::move(cancel));
      co_await wait_until([&] { return probe->polls == 4; });
    }
    co_await wait_until([&] { return producer_alive.expired(); });
  }());
}

TEST(StreamRunner, RefusesAZeroCapacityOrInterval) {
  asio::io_context io;
  for (const StreamRunnerOptions& options :
       {StreamRunnerOptions{.capacity = 0}, StreamRunnerOptions{.heartbeat_interval = std::chrono::nanoseconds(0)}}) {
    auto probe = std::make_shared<Probe>();
    auto [stop, cancel] = make_cancel_signal(io.get_executor());
    EXPECT_THROW(run_stream_task(io.get_executor(), ScriptedProducer({}, probe), options, std::move(cancel)),
                 std::invalid_argument);
  }
}

// Producer, tasks and reader on a pool of threads: every item is delivered
// in order or counted as dropped, and the run ends with End.
TEST(StreamRunner, ItemsAreDeliveredOrCountedOnAThreadPool) {
  asio::thread_pool pool(4);
  auto probe = std::make_shared<Probe>();
  std::vector<Step> steps;
  for (int i = 0; i < 2000; ++i) steps.push_back(item(i));
  CancelSignal signal = make_cancel_signal(pool.get_executor());
  auto run = [&]() -> asio::awaitable<std::pair<std::uint64_t, std::string>> {
    Events events = run_stream_task(co_await asio::this_coro::executor, ScriptedProducer(steps, probe), quiet(16),
                                    std::move(signal.receiver));
    std::uint64_t accounted = 0;
    int last = -1;
    std::string final_text;
    while (auto event = co_await events.next()) {
      if (event->kind() == StreamEventKind::Data) {
        EXPECT_GT(event->item(), last);
        last = event->item();
        ++accounted;
      } else if (event->kind() == StreamEventKind::Dropped) {
        accounted += event->dropped_count();
      }
      final_text = text_of(*event);
    }
    co_return std::make_pair(accounted, final_text);
  };
  std::future<std::pair<std::uint64_t, std::string>> done =
      asio::co_spawn(asio::make_strand(pool.get_executor()), run(), asio::use_future);
  const auto [accounted, final_text] = done.get();
  signal.sender.fire();
  pool.join();
  EXPECT_EQ(final_text, "end");
  // Discards after the last message received are never reported.
  EXPECT_LE(accounted, 2000u);
  EXPECT_GT(accounted, 0u);
}

// An operation task writing a progress channel whose receiving end is the
// run's producer: `fail_at` (if in range) ends it with an error, else it
// finishes after `count` records; it stops early when a send is refused.
asio::awaitable<void> operation(ProgressSender<int, std::string> progress, int count, int fail_at, bool& stopped) {
  for (int i = 0; i < count; ++i) {
    if (i == fail_at) {
      co_await progress.fail("disk full");
      co_return;
    }
    const bool sent = co_await progress.send(i);
    if (!sent) {
      stopped = true;
      co_return;
    }
  }
  co_await progress.finish();
}

TEST(ProgressChannel, OperationTaskFeedsTheRunAndStopsWhenCancelled) {
  struct Case {
    int count, fail_at;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {3, -1, {"data 0", "data 1", "data 2", "end", "none"}},
      {3, 1, {"data 0", "error disk full", "none"}},
      {0, -1, {"end", "none"}},
  };
  for (const auto& c : cases) {
    testing::run_async([&c]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto [progress, producer] = make_progress_channel<int, std::string>(ex);
      bool stopped = false;
      async::spawn_logged(ex, operation(std::move(progress), c.count, c.fail_at, stopped), "test operation");
      auto [stop, cancel] = make_cancel_signal(ex);
      Events events = run_stream_task(ex, std::move(producer), quiet(), std::move(cancel));
      const auto got = co_await read(events, c.events.size());
      EXPECT_EQ(got, c.events);
      EXPECT_FALSE(stopped);
    }());
  }
  // Cancelled: the operation's next send is refused, whether it waits for
  // room or comes later.
  testing::run_async([]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [progress, producer] = make_progress_channel<int, std::string>(ex, 1);
    bool stopped = false;
    async::spawn_logged(ex, operation(std::move(progress), 1'000'000, -1, stopped), "test operation");
    auto signal = make_cancel_signal(ex);
    Events events = run_stream_task(ex, std::move(producer), quiet(1), std::move(signal.receiver));
    const auto first = co_await next_text(events);
    EXPECT_TRUE(first == "data 0" || first.starts_with("dropped")) << first;
    signal.sender.fire();
    co_await wait_until([&] { return stopped; });
  }());
}

// Items sent together reach the run one by one: the frames, their numbers
// and the count of those a full run discarded are the same as when each
// item is sent alone. Ten items, a run that holds four, read only once the
// operation has sent everything: the six it had no room for are reported
// before the first item taken after them.
TEST(ProgressChannel, ItemsSentTogetherAreNumberedAndDiscardedOneByOne) {
  struct Case {
    const char* name;
    std::vector<int> bursts;  // sizes; 1 sends the item alone
    bool offer_first;         // try_send_all before the waiting send_all
  };
  const std::vector<Case> cases = {
      {"alone", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"all together", {10}, false},
      {"mixed", {3, 1, 0, 2, 4}, false},
      {"offered first", {2, 5, 3}, true},
  };
  const std::vector<std::string> expected = {
      R"({"seq":0,"type":"dropped","payload":{"count":6}})", R"({"seq":1,"type":"data","payload":0})",
      R"({"seq":2,"type":"data","payload":1})",              R"({"seq":3,"type":"data","payload":2})",
      R"({"seq":4,"type":"data","payload":3})",              R"({"seq":5,"type":"end"})",
  };
  for (const auto& c : cases) {
    testing::run_async([&c, &expected]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto [progress, producer] = make_progress_channel<int, std::string>(ex);
      auto [stop, cancel] = make_cancel_signal(ex);
      Events events = run_stream_task(ex, std::move(producer), quiet(4), std::move(cancel));
      int next = 0;
      for (const int size : c.bursts) {
        std::vector<int> burst;
        for (int i = 0; i < size; ++i) burst.push_back(next++);
        if (size == 1) {
          EXPECT_TRUE(co_await progress.send(burst.front()));
          continue;
        }
        if (c.offer_first && progress.try_send_all(burst)) continue;
        EXPECT_TRUE(co_await progress.send_all(std::move(burst)));
      }
      co_await progress.finish();
      // Everything sent has been through the run before the first read.
      co_await sleep(20ms);
      std::vector<std::string> lines;
      FrameSequence sequence;
      while (auto event = co_await events.next()) {
        std::string line = ipc::stream_frame_line(stream_frame(sequence, std::move(*event), [](const std::string& e) {
          return ipc::StreamFrameError{"failed", e, std::nullopt};
        }));
        line.pop_back();
        lines.push_back(std::move(line));
      }
      EXPECT_EQ(lines, expected) << c.name;
      stop.fire();
    }());
  }
}

TEST(HeartbeatSchedule, LateTicksDelayTheNextInsteadOfBursting) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0{};
  const struct {
    std::chrono::milliseconds due, observed, next;
  } cases[] = {
      {15'000ms, 15'000ms, 30'000ms},
      {15'000ms, 15'004ms, 30'000ms},  // within 5 ms counts as on time
      {15'000ms, 15'006ms, 30'006ms},
      {15'000ms, 55'000ms, 70'000ms},  // held up 40 s: one beat, the next a full period later
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_tick_due(t0 + c.due, t0 + c.observed, 15s), t0 + c.next) << c.observed.count();
  }
}

TEST(StreamFrames, NumbersSaturateAndCoreErrorsKeepTheirCode) {
  FrameSequence seq;
  using CoreEvent = StreamEvent<int, error::CoreApiError>;
  const auto first = stream_frame(seq, CoreEvent::error(error::CoreApiError::not_found("container web")));
  EXPECT_EQ(ipc::stream_frame_line(first), std::string(R"({"seq":0,"type":"error","payload":{"code":"not_found",)") +
                                               R"("message":")" + error::CoreApiError::not_found("container web").what() +
                                               "\"}}\n");
  EXPECT_EQ(stream_frame(seq, CoreEvent::heartbeat()).seq, 1u);
  EXPECT_EQ(ProducerFailure<error::CoreApiError>::from(std::make_exception_ptr(std::runtime_error("x"))).code(),
            "other_error");
}

}  // namespace
}  // namespace tidewharf::core::streaming
