// The log batcher over a scripted source: batch sizes, ids across batches,
// the flush delay, a source error and the release of a waiting source.

#include "gui/commands/logs/log_batcher.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

namespace tidewharf::gui::commands {
namespace {

namespace asio = boost::asio;
using core::container::LogOutput;
using namespace std::chrono_literals;

// A step during which the source stays silent for the given time before going on to the next one.
struct ScriptWait {
  std::chrono::milliseconds delay;
};
struct ScriptFailure {
  std::string text;
};
using ScriptStep = std::variant<LogSourceItem, ScriptWait, ScriptFailure>;

// Shared by the test and the source's coroutines, so a test can add steps beforehand and look at
// the flag after the batcher is gone.
struct ScriptState {
  std::deque<ScriptStep> steps;
  bool wait_abandoned = false;
};

LogSourceNext scripted_source(std::shared_ptr<ScriptState> script) {
  return [script]() -> asio::awaitable<std::optional<LogSourceItem>> {
    while (!script->steps.empty()) {
      ScriptStep step = std::move(script->steps.front());
      // The step is removed before it is acted on, so a failure or a cancelled wait is not met
      // again by a later call.
      script->steps.pop_front();
      if (auto* item = std::get_if<LogSourceItem>(&step)) co_return std::move(*item);
      if (auto* failure = std::get_if<ScriptFailure>(&step)) throw std::runtime_error(failure->text);
      asio::steady_timer timer(co_await asio::this_coro::executor, std::get<ScriptWait>(step).delay);
      try {
        co_await timer.async_wait(asio::use_awaitable);
      } catch (const boost::system::system_error&) {
        // Set only when the timer wait is broken off, as by releasing the batcher. The exception
        // goes on, as it would from a real source.
        script->wait_abandoned = true;
        throw;
      }
    }
    co_return std::nullopt;
  };
}

// The same source, saying when its next step is an item it holds ready, so
// the items come over in groups.
LogSource scripted_ready_source(std::shared_ptr<ScriptState> script) {
  return LogSource(scripted_source(script), [script] {
    // False before a wait, a failure or the end, so a group never runs past one of those: the
    // reading task sends what it has and meets that step in its next delivery.
    return !script->steps.empty() && std::holds_alternative<LogSourceItem>(script->steps.front());
  });
}

LogSourceItem out_line(int n) { return LogOutput{LogOutput::Kind::Stdout, "line " + std::to_string(n) + "\n"}; }

// What came out of one run. The times include the failure's, so their count is that of all items,
// not just of the batches.
struct Pulled {
  std::vector<std::vector<std::string>> batches;  // the ids of each batch
  std::vector<std::chrono::milliseconds> at;      // when each item came
  std::optional<std::string> failure;
  std::string failure_code;
};

// Pulls every item until the end, as the streaming runner would.
Pulled pull_all(LogBatcher batcher) {
  asio::io_context io;
  // The batcher goes while its runtime is still there.
  auto run = [batcher = std::move(batcher)]() mutable -> asio::awaitable<Pulled> {
    Pulled out;
    const auto start = std::chrono::steady_clock::now();
    while (auto item = co_await batcher.next()) {
      out.at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
      // A failure must come once and last: the two EXPECT_FALSE checks catch a repeated failure
      // and a batch that follows one. Pulling goes on after it to see that the stream then ends.
      if (!item->has_item()) {
        EXPECT_FALSE(out.failure) << "a second failure";
        out.failure = item->error().what();
        out.failure_code = std::string(item->error().code());
        continue;
      }
      EXPECT_FALSE(out.failure) << "a batch after the failure";
      std::vector<std::string> ids;
      for (const auto& line : item->item()) ids.push_back(line.id);
      out.batches.push_back(std::move(ids));
    }
    co_return out;
  };
  auto done = asio::co_spawn(io, run(), asio::use_future);
  io.run();
  // Also rethrows whatever exception escaped the coroutine, so it fails the test.
  return done.get();
}

std::vector<std::size_t> sizes(const Pulled& p) {
  std::vector<std::size_t> out;
  for (const auto& b : p.batches) out.push_back(b.size());
  return out;
}

// Runs the same script with items coming singly and in groups, which must give the same batches. A
// group can straddle the limit of 50, and its rest then has to open the next batch.
TEST(LogBatcher, FullBatchesOfFiftyIdsAcrossBatchesAndTheRestAtTheEnd) {
  for (const bool grouped : {false, true}) {
    auto script = std::make_shared<ScriptState>();
    for (int i = 1; i <= 120; ++i) {
      script->steps.emplace_back(out_line(i));
      // A standard input chunk after each seventh line, 17 in all. They make no line and take no
      // id, so 120 lines still split into 50, 50 and 20 and end at "c1-120".
      if (i % 7 == 0) script->steps.emplace_back(LogOutput{LogOutput::Kind::Stdin, "typed\n"});
    }
    // A flush delay no slow machine reaches: only the batch size and the
    // end of the source may close a batch here.
    const Pulled p = pull_all(LogBatcher("c1", grouped ? scripted_ready_source(script) : scripted_source(script),
                                         std::chrono::minutes(1)));
    EXPECT_EQ(sizes(p), (std::vector<std::size_t>{50, 50, 20})) << grouped;
    ASSERT_EQ(p.batches.size(), 3U);
    EXPECT_EQ(p.batches[0].front(), "c1-1");
    EXPECT_EQ(p.batches[1].front(), "c1-51");
    EXPECT_EQ(p.batches[2].back(), "c1-120");
    EXPECT_FALSE(p.failure);
  }
}

TEST(LogBatcher, ASourceErrorDeliversThePendingLinesThenTheFailure) {
  auto script = std::make_shared<ScriptState>();
  for (int i = 1; i <= 3; ++i) script->steps.emplace_back(out_line(i));
  script->steps.emplace_back(ScriptFailure{"engine went away"});
  // The three lines arrive as one delivery and the failure as the next. The batch is far from
  // full, so it is the failure that pushes the lines out, and the error follows on the call after.
  const Pulled p = pull_all(LogBatcher("c1", scripted_ready_source(script)));
  EXPECT_EQ(p.batches, (std::vector<std::vector<std::string>>{{"c1-1", "c1-2", "c1-3"}}));
  EXPECT_EQ(p.failure, "engine went away");
  EXPECT_EQ(p.failure_code, "other_error");

  // With no line pending the error is the first item, without an empty batch before it.
  auto at_once = std::make_shared<ScriptState>();
  at_once->steps.emplace_back(ScriptFailure{"no such container"});
  const Pulled q = pull_all(LogBatcher("c1", scripted_source(at_once)));
  EXPECT_TRUE(q.batches.empty());
  EXPECT_EQ(q.failure, "no such container");

  // A source that ends at once gives no item at all, not an empty batch.
  EXPECT_TRUE(pull_all(LogBatcher("c1", scripted_source(std::make_shared<ScriptState>()))).at.empty());
}

TEST(LogBatcher, ALineLeavesWithinTheDelayStandardInputNeitherCountsNorArmsTheTimer) {
  auto script = std::make_shared<ScriptState>();
  script->steps.emplace_back(LogOutput{LogOutput::Kind::Stdin, "typed\n"});
  script->steps.emplace_back(out_line(1));
  script->steps.emplace_back(ScriptWait{1500ms});
  script->steps.emplace_back(LogOutput{LogOutput::Kind::Stdin, "typed\n"});
  script->steps.emplace_back(ScriptWait{300ms});
  script->steps.emplace_back(LogOutput{LogOutput::Kind::Stderr, "late\n"});
  const Pulled p = pull_all(LogBatcher("c1", scripted_source(script)));
  EXPECT_EQ(p.batches, (std::vector<std::vector<std::string>>{{"c1-1"}, {"c1-2"}}));
  ASSERT_EQ(p.at.size(), 2U);
  // The first line leaves about 50 ms after it came, long before the source
  // speaks again; the second only once the source has ended.
  EXPECT_LT(p.at[0], 1000ms);
  // The two scripted waits, 1500 and 300 ms, both lie before the second line.
  EXPECT_GE(p.at[1], 1800ms);
}

// The coroutine returns after one batch and destroys its batcher while the source is in its 60 s
// wait. io.run() returns only when no work is left, so it would last the full minute if the
// reading task were not cancelled.
TEST(LogBatcher, ReleasingTheBatcherStopsTheSourcesWait) {
  auto script = std::make_shared<ScriptState>();
  script->steps.emplace_back(out_line(1));
  script->steps.emplace_back(ScriptWait{60s});
  asio::io_context io;
  auto run = [&]() -> asio::awaitable<std::size_t> {
    LogBatcher batcher("c1", scripted_source(script));
    auto first = co_await batcher.next();
    co_return first && first->has_item() ? first->item().size() : 0;
  };
  auto done = asio::co_spawn(io, run(), asio::use_future);
  const auto start = std::chrono::steady_clock::now();
  io.run();
  EXPECT_EQ(done.get(), 1U);
  EXPECT_TRUE(script->wait_abandoned);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace tidewharf::gui::commands
