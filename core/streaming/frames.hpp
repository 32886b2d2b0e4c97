#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"
#include "ipc_types/stream.hpp"

namespace tidewharf::core::streaming {

// The error frame's payload of a core error: its wire code and its text, no
// details.
ipc::StreamFrameError stream_frame_error_from_core(const error::CoreApiError& e);

// Numbers the frames of one stream: seq 0 for the first, one more for each
// frame of any kind, staying at the largest value instead of wrapping.
class FrameSequence {
 public:
  std::uint64_t take() {
    const std::uint64_t seq = next_;
    if (next_ != std::numeric_limits<std::uint64_t>::max()) ++next_;
    return seq;
  }

 private:
  std::uint64_t next_ = 0;
};

// The frame of one event; `to_error` makes the error frame's payload.
template <class T, class E, class ToError>
ipc::StreamFrameEnvelope<T> stream_frame(FrameSequence& sequence, StreamEvent<T, E> event, ToError&& to_error) {
  using Kind = ipc::StreamFrameKind<T>;
  const std::uint64_t seq = sequence.take();
  switch (event.kind()) {
    case StreamEventKind::Data: return {seq, Kind::data(std::move(event.item()))};
    case StreamEventKind::Heartbeat: return {seq, Kind::heartbeat()};
    case StreamEventKind::Dropped: return {seq, Kind::dropped(event.dropped_count())};
    case StreamEventKind::End: return {seq, Kind::end()};
    case StreamEventKind::Error: break;
  }
  return {seq, Kind::error(to_error(event.error()))};
}

// The frame of one event of a run whose errors are core errors.
template <class T>
ipc::StreamFrameEnvelope<T> stream_frame(FrameSequence& sequence, StreamEvent<T, error::CoreApiError> event) {
  return stream_frame(sequence, std::move(event), &stream_frame_error_from_core);
}

}  // namespace tidewharf::core::streaming
