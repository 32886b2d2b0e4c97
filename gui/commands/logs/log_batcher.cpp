/*
 * Groups the items of a log source into timed batches, with a reading task on one side and the
 * consumer's calls to next() on the other. The first next() starts the task, which sends
 * deliveries through a channel with room for one; next() turns their items into lines and returns
 * when the batch is full, its deadline has passed, or the source has ended or failed. Both sides
 * share the Reader, so it outlives the batcher while the task winds down. A deadline is set only
 * while the batch holds lines.
 */
#include "gui/commands/logs/log_batcher.hpp"

#include <exception>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CoreApiError;

// The source and the one-place channel its reading task fills. The task
// keeps reading ahead by one item at most: it waits until the batcher has
// taken the previous one. Reads are never abandoned half-way by the flush
// timer; only releasing the batcher stops the read in flight.
struct LogBatcher::Reader {
  using Channel = asio::experimental::channel<void(boost::system::error_code, Outcome)>;
  explicit Reader(LogSource from) : source(std::move(from)) {}
  LogSource source;
  // Empty until the first next(), since the executor is only known inside a running coroutine.
  std::optional<Channel> channel;
  asio::cancellation_signal stop;
  bool finished = false;  // the reading task has ended
};

namespace {

asio::awaitable<void> read_log_source(std::shared_ptr<LogBatcher::Reader> reader);

}  // namespace

LogSource engine_log_source(EngineLogChunks chunks) {
  // Both callables hold the same chunks, so ready() speaks of the very stream next() reads, and
  // copies of the std::function objects stay in step.
  auto shared = std::make_shared<EngineLogChunks>(std::move(chunks));
  auto next = [shared]() -> asio::awaitable<std::optional<LogSourceItem>> {
    auto chunk = co_await shared->next();
    if (!chunk) co_return std::nullopt;
    co_return LogSourceItem{std::move(*chunk)};
  };
  return LogSource(std::move(next), [shared] { return shared->ready(); });
}

LogBatcher::LogBatcher(std::string prefix, LogSource source, std::chrono::milliseconds delay)
    : prefix_(std::move(prefix)),
      delay_(delay),
      reader_(std::make_shared<Reader>(std::move(source))),
      coin_(std::random_device{}()) {
  batch_.reserve(kLogBatchLimit);
}

LogBatcher::~LogBatcher() {
  // A moved-from batcher has no reader, and one that was never pulled has no channel; neither has
  // a task to stop.
  if (!reader_ || !reader_->channel || reader_->finished) return;
  reader_->stop.emit(asio::cancellation_type::terminal);
  // Closing makes a waiting or later send fail, so the task also ends when it was not inside a
  // read.
  reader_->channel->close();
}

LogBatcher run_log_batcher(std::string prefix, LogSource source) {
  return LogBatcher(std::move(prefix), std::move(source));
}

std::optional<LogBatcher::Outcome> LogBatcher::take_ready() {
  std::optional<Outcome> out;
  // The handler runs inside try_receive, and only if something is there, so this never waits.
  reader_->channel->try_receive([&](boost::system::error_code ec, Outcome outcome) {
    if (!ec) out = std::move(outcome);
  });
  return out;
}

// Gives none for an item that makes no log line. One counter serves both kinds of item, which lets
// the ids run on from batch to batch.
std::optional<ContainerLogLine> LogBatcher::to_line(LogSourceItem& item) {
  if (auto* chunk = std::get_if<core::container::LogOutput>(&item)) return log_output_to_line(prefix_, counter_, *chunk);
  return text_line_to_log_line(prefix_, counter_, std::get<std::string>(item));
}

LogBatcher::Batch LogBatcher::take_batch() {
  Batch out;
  out.swap(batch_);
  // The swap gave the old storage away, so room for a full batch is reserved again.
  batch_.reserve(kLogBatchLimit);
  return out;
}

asio::awaitable<std::optional<LogBatcher::Result>> LogBatcher::next() {
  using namespace asio::experimental::awaitable_operators;
  // Must come before the done_ check: done_ is already set when a failure is kept back, and the
  // error would otherwise be lost. It is handed out once, then the stream ends.
  if (failure_) {
    std::string text = std::move(*failure_);
    failure_.reset();
    co_return Result::fail(CoreApiError::other(std::move(text)));
  }
  if (done_) co_return std::nullopt;
  if (!reader_->channel) {
    auto executor = co_await asio::this_coro::executor;
    reader_->channel.emplace(executor, 1);
    timer_.emplace(executor);
    asio::co_spawn(executor, read_log_source(reader_), asio::bind_cancellation_slot(reader_->stop.slot(), asio::detached));
  }
  for (;;) {
    std::optional<Outcome> got = std::move(held_);
    // Moving from an optional leaves it engaged, so it has to be reset or the same delivery would
    // be seen again.
    held_.reset();
    if (!got) got = take_ready();
    bool timer_due = deadline_ && std::chrono::steady_clock::now() >= *deadline_;
    // Both ready: either may go first, so neither starves the other.
    if (got && timer_due && (coin_() & 1U) != 0) {
      held_ = std::move(got);
      got.reset();
    }
    if (!got && !timer_due) {
      if (deadline_) {
        timer_->expires_at(*deadline_);
        // Whichever finishes first cancels the other wait. Giving up the receive does not touch
        // the source's read, which belongs to the task.
        auto woke = co_await (reader_->channel->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                              timer_->async_wait(asio::as_tuple(asio::use_awaitable)));
        if (woke.index() == 0) {
          auto [ec, outcome] = std::move(std::get<0>(woke));
          if (ec) throw boost::system::system_error(ec);
          got = std::move(outcome);
        } else {
          timer_due = true;
        }
      } else {
        auto [ec, outcome] = co_await reader_->channel->async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec) throw boost::system::system_error(ec);
        got = std::move(outcome);
      }
    }
    // Nothing to use means the deadline has passed: the lines collected so far leave now.
    if (!got) {
      deadline_.reset();
      if (!batch_.empty()) co_return Result::ok(take_batch());
      continue;
    }
    while (got->taken < got->items.size()) {
      std::optional<ContainerLogLine> line = to_line(got->items[got->taken++]);
      if (!line) continue;
      // Counted from the first line of the batch; later lines do not push it back.
      if (batch_.empty()) deadline_ = std::chrono::steady_clock::now() + delay_;
      batch_.push_back(std::move(*line));
      if (batch_.size() >= kLogBatchLimit) {
        deadline_.reset();
        // The end or an error is kept even when no items are left. If a delivery's 50th item fills
        // the batch and ended is set, the next call still sees the end.
        if (got->taken < got->items.size() || got->ended || got->error) held_ = std::move(got);
        co_return Result::ok(take_batch());
      }
    }
    if (got->error) {
      platform::module_logger("tidewharf_lib::commands::log_batcher")->error("log stream error: {}", *got->error);
      done_ = true;
      deadline_.reset();
      if (batch_.empty()) co_return Result::fail(CoreApiError::other(std::move(*got->error)));
      // The pending lines go first; the next call returns the error.
      failure_ = std::move(*got->error);
      co_return Result::ok(take_batch());
    }
    if (got->ended) {
      done_ = true;
      deadline_.reset();
      if (batch_.empty()) co_return std::nullopt;
      co_return Result::ok(take_batch());
    }
  }
}

namespace {

// Reads the source into the channel until its end or error, or until the
// batcher is released (the channel closed, the read cancelled). Items the
// source holds ready after one it waited for go along with it.
asio::awaitable<void> read_log_source(std::shared_ptr<LogBatcher::Reader> reader) {
  const LogSource& source = reader->source;
  for (;;) {
    LogBatcher::Outcome outcome;
    try {
      // Waits for the first item only, then adds those that are ready, up to 50. Without a ready()
      // function each delivery carries one item.
      do {
        std::optional<LogSourceItem> item = co_await source.next();
        if (!item) {
          outcome.ended = true;
          break;
        }
        outcome.items.push_back(std::move(*item));
      } while (outcome.items.size() < kLogBatchLimit && source.ready && source.ready());
    } catch (const std::exception& e) {
      // The source's failure is the stream's last item, after what it gave.
      outcome.error = e.what();
    }
    const bool last = outcome.ended || outcome.error;
    // Waits while the channel's place is taken, which is what holds the reading back for a slow
    // consumer.
    auto [ec] = co_await reader->channel->async_send(boost::system::error_code{}, std::move(outcome),
                                                     asio::as_tuple(asio::use_awaitable));
    if (ec || last) break;
  }
  reader->finished = true;
}

}  // namespace

}  // namespace tidewharf::gui::commands
