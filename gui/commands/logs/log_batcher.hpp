#pragma once

// Turns a live log source into batches of lines for a front-end stream: at
// most 50 lines a batch, each batch leaving at the latest 50 ms after its
// first line came in. Pulled by its consumer: between two requests nothing
// more than the one read in flight is taken from the source, so a slow
// consumer slows the reading instead of piling up batches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/container/log_frames.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/commands/logs/logs.hpp"

namespace tidewharf::gui::commands {

inline constexpr std::size_t kLogBatchLimit = 50;
inline constexpr std::chrono::milliseconds kLogFlushDelay{50};

// One item of a source: an engine chunk (its stream from the chunk) or a
// text line of another source (always "stdout").
using LogSourceItem = std::variant<core::container::LogOutput, std::string>;
// The source's next item, none at its end. A source error is thrown; its
// what() is the error's text.
using LogSourceNext = std::function<boost::asio::awaitable<std::optional<LogSourceItem>>()>;

struct LogSource {
  LogSource(LogSourceNext next_item, std::function<bool()> is_ready = {})  // NOLINT(google-explicit-constructor)
      : next(std::move(next_item)), ready(std::move(is_ready)) {}
  LogSourceNext next;
  // Whether next() answers without waiting (items already read); empty:
  // never assumed. Items ready together are handed over together.
  std::function<bool()> ready;
};

// The engine's chunks of one log request as a source.
LogSource engine_log_source(EngineLogChunks chunks);

// A producer for the streaming runner: batches of lines with ids
// "<prefix>-1", "<prefix>-2", ... across all batches; after a source error
// the lines still pending, then one Other error with the error's text.
// Released, it stops the source's read in flight and drops what is pending.
class LogBatcher {
 public:
  using Batch = std::vector<ContainerLogLine>;
  using Result = core::streaming::StreamResult<Batch, core::error::CoreApiError>;

  LogBatcher(std::string prefix, LogSource source, std::chrono::milliseconds delay = kLogFlushDelay);
  LogBatcher(LogBatcher&&) noexcept = default;
  LogBatcher& operator=(LogBatcher&&) = delete;
  ~LogBatcher();

  boost::asio::awaitable<std::optional<Result>> next();

  // What the source's reading task hands over at once: the items read
  // (one, or those that were ready with it), then maybe the end or the
  // source error's text.
  struct Outcome {
    std::vector<LogSourceItem> items;
    std::size_t taken = 0;  // items the batcher has used
    bool ended = false;
    std::optional<std::string> error;
  };
  struct Reader;

 private:

  std::optional<Outcome> take_ready();
  std::optional<ContainerLogLine> to_line(LogSourceItem& item);
  Batch take_batch();

  std::string prefix_;
  std::chrono::milliseconds delay_;
  std::uint64_t counter_ = 0;
  std::shared_ptr<Reader> reader_;
  Batch batch_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<boost::asio::steady_timer> timer_;
  // A delivery still to be used: taken while the timer was also due and won
  // the draw, or the rest of one that filled a batch.
  std::optional<Outcome> held_;
  std::optional<std::string> failure_;
  bool done_ = false;
  std::minstd_rand coin_;
};

LogBatcher run_log_batcher(std::string prefix, LogSource source);

}  // namespace tidewharf::gui::commands
