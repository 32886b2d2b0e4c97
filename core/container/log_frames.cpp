/*
 * Cuts a container's output, arriving in pieces of arbitrary size, into items tagged with their
 * stream. feed decides once between framed and raw output and keeps that mode; pending_ carries
 * undecided bytes or an unfinished frame to the next call. finish has to follow the last piece, as
 * it hands out a short raw rest or reports a cut frame.
 */
#include "core/container/log_frames.hpp"

namespace tidewharf::core::container {
namespace {

constexpr std::size_t kHeader = 8;

bool is_frame_header(std::string_view h) {
  return static_cast<unsigned char>(h[0]) <= 3 && h[1] == '\0' && h[2] == '\0' && h[3] == '\0';
}

std::uint32_t payload_length(std::string_view h) {
  // The bytes 00 00 01 02 give 258. The unsigned casts keep bytes from 0x80 up from being
  // sign-extended.
  return (std::uint32_t{static_cast<unsigned char>(h[4])} << 24) | (std::uint32_t{static_cast<unsigned char>(h[5])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(h[6])} << 8) | std::uint32_t{static_cast<unsigned char>(h[7])};
}

LogOutput::Kind kind_of(char stream) {
  switch (stream) {
    case 0: return LogOutput::Kind::Stdin;
    case 1: return LogOutput::Kind::Stdout;
    case 2: return LogOutput::Kind::Stderr;
    // Only 3 gets here from feed, which refuses headers with a larger first byte.
    default: return LogOutput::Kind::Console;
  }
}

}  // namespace

std::vector<LogOutput> OutputSplitter::feed(std::string_view piece) {
  std::vector<LogOutput> out;
  if (mode_ == Mode::Raw) {
    if (!piece.empty()) out.push_back({LogOutput::Kind::Console, std::string(piece)});
    return out;
  }
  if (mode_ == Mode::Undecided) {
    pending_.append(piece);
    if (pending_.size() < kHeader) return out;
    if (!is_frame_header(pending_)) {
      mode_ = Mode::Raw;
      out.push_back({LogOutput::Kind::Console, std::move(pending_)});
      pending_.clear();
      return out;
    }
    mode_ = Mode::Framed;
    // These bytes are in pending_ already; left in place, the piece would be appended a second
    // time below.
    piece = {};
  }
  // The frames are cut from the piece itself unless part of one is held
  // from before: only a frame's unfinished end is kept.
  const bool held = !pending_.empty();
  if (held) pending_.append(piece);
  const std::string_view data = held ? std::string_view(pending_) : piece;
  std::size_t at = 0;
  // With 20 bytes and a first payload length of 5, one frame of 13 bytes is cut and the other 7
  // wait in pending_.
  while (data.size() - at >= kHeader) {
    const std::string_view header = data.substr(at, kHeader);
    if (!is_frame_header(header)) throw MalformedOutput("malformed output frame header from the engine");
    const std::uint32_t length = payload_length(header);
    // Tested before the wait for the payload, so an oversized frame is refused on its header
    // alone.
    if (length > kMaxFramePayload) throw MalformedOutput("output frame from the engine is too large");
    if (data.size() - at - kHeader < length) break;
    out.push_back({kind_of(header[0]), std::string(data.substr(at + kHeader, length))});
    at += kHeader + length;
  }
  if (held) {
    pending_.erase(0, at);
  } else {
    pending_.assign(data.substr(at));
  }
  return out;
}

std::vector<LogOutput> OutputSplitter::finish() {
  std::vector<LogOutput> out;
  if (pending_.empty()) return out;
  if (mode_ == Mode::Framed) throw MalformedOutput("the engine's output ended inside a frame");
  out.push_back({LogOutput::Kind::Console, std::move(pending_)});
  pending_.clear();
  return out;
}

}  // namespace tidewharf::core::container
