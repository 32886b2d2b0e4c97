#pragma once

// The body of a streamed answer: the events of one run become numbered
// frames, one NDJSON line each, pulled by the HTTP server as it can write.
// The pump owns what the answer keeps alive: the run's event source, the
// caller's activity (so an open stream keeps the daemon awake) and the
// sending end of the stream's stop signal. It fires the signal once the
// last frame has been taken; when the server drops the pump early (the
// client went away) the signal is dropped instead.

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/backend_host/lifecycle.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/frames.hpp"

namespace tidewharf::core::streaming {

// The most frames one chunk of the body carries.
inline constexpr std::size_t kFramesPerChunk = 128;
// Room set aside per frame of a chunk: a log line's frame fits, so a chunk
// is seldom moved while it is written.
inline constexpr std::size_t kLineReserve = 128;

// Source: next() gives StreamEvent<T, CoreApiError>, none once exhausted. A
// source that also has next_ready(max) (the runner's event stream) hands
// over what it has ready at once, and those frames go out in one chunk:
// a fast stream costs the client one read per chunk, not one per line.
template <class Source>
class NdjsonPump {
 public:
  using Event = typename decltype(std::declval<Source&>().next())::value_type::value_type;

  NdjsonPump(Source source, CancelSender stop, std::optional<backend_host::ActivityGuard> activity)
      : source_(std::move(source)), stop_(std::move(stop)), activity_(std::move(activity)) {}
  NdjsonPump(NdjsonPump&&) noexcept = default;

  // The next lines, each with its line feed: one frame, or the frames the
  // source had ready together; none at the end of the body. A frame that
  // cannot be written ends the body with std::system_error after the lines
  // before it: the lines already sent stay the whole answer.
  boost::asio::awaitable<std::optional<std::string>> next() {
    if (failure_) {
      const std::string what = std::move(*failure_);
      failure_.reset();
      throw std::system_error(std::make_error_code(std::errc::io_error), what);
    }
    if (finished_) co_return std::nullopt;
    if (last_taken_) {
      finish();
      co_return std::nullopt;
    }
    std::vector<Event> events = co_await take_events();
    if (events.empty()) {
      finish();
      co_return std::nullopt;
    }
    std::string lines;
    lines.reserve(events.size() * kLineReserve);
    for (Event& event : events) {
      last_taken_ = event.terminal();
      const auto frame = stream_frame(sequence_, std::move(event));
      // A frame that fails leaves nothing of itself behind.
      const std::size_t written = lines.size();
      try {
        ipc::append_stream_frame_line(lines, frame);
      } catch (const nlohmann::json::exception& e) {
        lines.resize(written);
        finish();
        if (lines.empty())
          throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
        failure_ = e.what();
        break;
      }
    }
    co_return lines;
  }

 private:
  // The run is told it is over only after its source and activity are let
  // go, so it sees its reader gone first.
  void finish() {
    finished_ = true;
    source_.reset();
    activity_.reset();
    stop_.fire();
  }

  boost::asio::awaitable<std::vector<Event>> take_events() {
    std::vector<Event> events;
    if constexpr (requires(Source& source) { source.next_ready(std::size_t{1}); }) {
      events = co_await source_->next_ready(kFramesPerChunk);
    } else {
      auto event = co_await source_->next();
      if (event) events.push_back(std::move(*event));
    }
    co_return events;
  }

  std::optional<Source> source_;
  // The reason a frame could not be written, given after the lines before it.
  std::optional<std::string> failure_;
  CancelSender stop_;
  std::optional<backend_host::ActivityGuard> activity_;
  FrameSequence sequence_;
  bool last_taken_ = false;
  bool finished_ = false;
};

template <class Source>
NdjsonPump<Source> pump_stream_frames(Source source, CancelSender stop,
                                      std::optional<backend_host::ActivityGuard> activity) {
  return NdjsonPump<Source>(std::move(source), std::move(stop), std::move(activity));
}

}  // namespace tidewharf::core::streaming
