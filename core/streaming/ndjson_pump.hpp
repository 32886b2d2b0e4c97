#pragma once

// The body of a streamed answer: the events of one run become numbered
// frames, one NDJSON line each, pulled by the HTTP server as it can write.
// The pump owns what the answer keeps alive: the run's event source, the
// caller's activity (so an open stream keeps the daemon awake) and the
// sending end of the stream's stop signal. It fires the signal once the
// last frame has been taken; when the server drops the pump early (the
// client went away) the signal is dropped instead.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/body_chunk.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/frames.hpp"
#include "json/sorted_json_text.hpp"

namespace tidewharf::core::streaming {

// The most frames one chunk of the body carries.
inline constexpr std::size_t kFramesPerChunk = 128;
// Room set aside per frame of a chunk: a log line's frame fits (a scan's
// progress frame of a 80-byte line takes 150), so a chunk is seldom moved
// while it is written.
inline constexpr std::size_t kLineReserve = 256;
// Texts a frame carries from this size on are written from where they lie.
inline constexpr std::size_t kSpliceSize = 64 * 1024;

// Source: next() gives StreamEvent<T, CoreApiError>, none once exhausted. A
// source that also has next_ready(max) (the runner's event stream) hands
// over what it has ready at once, and those frames go out in one chunk:
// a fast stream costs the client one read per chunk, not one per line.
template <class Source>
class NdjsonPump {
 public:
  using Event = typename decltype(std::declval<Source&>().next())::value_type::value_type;
  using Frame = decltype(stream_frame(std::declval<FrameSequence&>(), std::declval<Event>()));

  NdjsonPump(Source source, CancelSender stop, std::optional<backend_host::ActivityGuard> activity)
      : source_(std::move(source)), stop_(std::move(stop)), activity_(std::move(activity)) {}
  NdjsonPump(NdjsonPump&&) noexcept = default;

  // The next lines, each with its line feed: one frame, or the frames the
  // source had ready together; none at the end of the body. A frame that
  // cannot be written ends the body with std::system_error after the lines
  // before it: the lines already sent stay the whole answer. A large text
  // a frame carries (a scan's report) is not copied: the chunk points at it
  // in the frame, which the chunk keeps.
  boost::asio::awaitable<std::optional<rpc::BodyChunk>> next() {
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
    co_return chunk_of(events);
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

  rpc::BodyChunk chunk_of(std::vector<Event>& events) {
    auto frames = std::make_shared<std::vector<Frame>>();
    frames->reserve(events.size());
    rpc::BodyChunk chunk;
    chunk.text.reserve(events.size() * kLineReserve);
    {
      json::TextSplices splices(chunk.text, kSpliceSize);
      for (Event& event : events) {
        last_taken_ = event.terminal();
        frames->push_back(stream_frame(sequence_, std::move(event)));
        // A frame that fails leaves nothing of itself behind.
        const std::size_t written = chunk.text.size();
        const std::size_t spliced = splices.splices().size();
        try {
          ipc::append_stream_frame_line(chunk.text, frames->back());
        } catch (const nlohmann::json::exception& e) {
          chunk.text.resize(written);
          splices.splices().resize(spliced);
          finish();
          if (chunk.text.empty() && spliced == 0)
            throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
          failure_ = e.what();
          break;
        }
      }
      for (const json::TextSplices::Splice& splice : splices.splices()) {
        chunk.splices.push_back({splice.at, splice.text});
      }
    }
    if (!chunk.splices.empty()) chunk.owner = std::move(frames);
    return chunk;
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
