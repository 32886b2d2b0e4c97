#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ipc_types/stream.hpp"
#include "json/record.hpp"

namespace tidewharf::ipc {

// Why reading a stream of frames failed: a line that is not a frame
// (Decode), or a body that broke off (Transport).
class StreamFrameReadError : public std::runtime_error {
 public:
  enum class Kind { Decode, Transport };
  StreamFrameReadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The texts of a body that ended badly.
std::string stream_truncated_text(std::size_t buffered_bytes);
std::string stream_without_terminal_text();

// Cuts an NDJSON body of StreamFrameEnvelope lines into frames, as the bytes
// arrive. Feed each chunk, take frames with next() until it gives none, and
// call end() when the body is over. The first error finishes the reader.
template <class T>
class StreamFrameLineReader {
 public:
  void feed(std::string_view chunk) {
    if (!finished_) buffer_.append(chunk);
  }

  // The next complete frame, or none until more bytes come. A line that does
  // not decode throws Decode. Frames after an end or error frame still come.
  std::optional<StreamFrameEnvelope<T>> next() {
    while (!finished_) {
      const std::size_t newline = buffer_.find('\n', scanned_);
      if (newline == std::string::npos) {
        scanned_ = buffer_.size();
        return std::nullopt;
      }
      const std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      scanned_ = 0;
      if (line.empty()) continue;
      try {
        StreamFrameEnvelope<T> frame = json::read_text<StreamFrameEnvelope<T>>(line);
        terminal_ = frame.kind.terminal();
        return frame;
      } catch (const json::Error& e) {
        finished_ = true;
        throw StreamFrameReadError(StreamFrameReadError::Kind::Decode, e.what());
      }
    }
    return std::nullopt;
  }

  // The body is over: bytes of an unfinished line, or no end or error frame
  // as the last frame, throw Transport.
  void end() {
    if (finished_) return;
    finished_ = true;
    if (!buffer_.empty()) {
      throw StreamFrameReadError(StreamFrameReadError::Kind::Transport, stream_truncated_text(buffer_.size()));
    }
    if (!terminal_) throw StreamFrameReadError(StreamFrameReadError::Kind::Transport, stream_without_terminal_text());
  }

  bool finished() const { return finished_; }

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  bool terminal_ = false;
  bool finished_ = false;
};

}  // namespace tidewharf::ipc
