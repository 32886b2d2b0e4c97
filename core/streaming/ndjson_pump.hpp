#pragma once

// The body of a streamed answer: the events of one run become numbered
// frames, one NDJSON line each, pulled by the HTTP server as it can write.
// The pump owns what the answer keeps alive: the run's event source, the
// caller's activity (so an open stream keeps the daemon awake) and the
// sending end of the stream's stop signal. It fires the signal once the
// last frame has been taken; when the server drops the pump early (the
// client went away) the signal is dropped instead.

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/backend_host/lifecycle.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/frames.hpp"

namespace tidewharf::core::streaming {

// Source: next() gives StreamEvent<T, CoreApiError>, none once exhausted.
template <class Source>
class NdjsonPump {
 public:
  NdjsonPump(Source source, CancelSender stop, std::optional<backend_host::ActivityGuard> activity)
      : source_(std::move(source)), stop_(std::move(stop)), activity_(std::move(activity)) {}
  NdjsonPump(NdjsonPump&&) noexcept = default;

  // The next line, with its line feed; none at the end of the body. A frame
  // that cannot be written ends the body with std::system_error: the lines
  // already sent stay the whole answer.
  boost::asio::awaitable<std::optional<std::string>> next() {
    if (finished_) co_return std::nullopt;
    if (last_taken_) {
      finish();
      co_return std::nullopt;
    }
    auto event = co_await source_->next();
    if (!event) {
      finish();
      co_return std::nullopt;
    }
    last_taken_ = event->terminal();
    auto frame = stream_frame(sequence_, std::move(*event));
    try {
      co_return ipc::stream_frame_line(frame);
    } catch (const nlohmann::json::exception& e) {
      finish();
      throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
    }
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

  std::optional<Source> source_;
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
