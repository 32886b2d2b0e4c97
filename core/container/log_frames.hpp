#pragma once

// The output of a container's log or an attached exec as the engine sends it:
// without a terminal, each piece comes in a frame of eight header bytes (the
// stream: 0 stdin, 1 stdout, 2 stderr, 3 the engine's own system messages;
// three zero bytes; the payload length, big-endian) and the payload; with a
// terminal the bytes come raw.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::container {

// The engine's output broke the framing.
struct MalformedOutput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LogOutput {
  enum class Kind { Stdin, Stdout, Stderr, Console };
  Kind kind = Kind::Stdout;
  std::string bytes;
};

// Splits the engine's byte stream into output items, piece by piece. The
// framing is told from the first eight bytes: a valid frame header means
// framed output, anything else raw terminal output (one Console item per
// piece). A frame's payload is bounded: a header announcing more than
// kMaxFramePayload bytes ends the stream as malformed.
class OutputSplitter {
 public:
  static constexpr std::uint32_t kMaxFramePayload = 64u * 1024 * 1024;

  // The items completed by this piece, in order. Throws std::runtime_error
  // for a malformed frame header.
  std::vector<LogOutput> feed(std::string_view piece);
  // At the end of the stream: what raw output is still held (a stream shorter
  // than a frame header). Throws MalformedOutput when a frame was cut
  // short (what came of it is not handed over).
  std::vector<LogOutput> finish();

 private:
  enum class Mode { Undecided, Framed, Raw };
  Mode mode_ = Mode::Undecided;
  std::string pending_;
};

}  // namespace tidewharf::core::container
