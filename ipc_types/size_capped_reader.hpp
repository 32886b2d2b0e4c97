#pragma once

// A byte stream that inflates a gzip archive held in memory and refuses to
// hand out more decompressed bytes than its creator allows, so that a small
// hostile archive cannot make its reader fill memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tidewharf::ipc {

enum class StreamErrorKind { InvalidData, UnexpectedEof };

class StreamError : public std::runtime_error {
 public:
  StreamError(StreamErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  StreamErrorKind kind() const { return kind_; }

 private:
  StreamErrorKind kind_;
};

// Hands out the decompressed bytes of a gzip stream; a corrupt stream is
// InvalidData, a truncated one UnexpectedEof.
class GzipReader {
 public:
  explicit GzipReader(std::span<const std::byte> compressed);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Up to buffer.size() bytes; 0 only at the end of the stream.
  std::size_t read(std::span<std::byte> buffer);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class SizeCappedReader {
 public:
  SizeCappedReader(GzipReader& inner, std::uint64_t limit) : inner_(inner), limit_(limit) {}

  // Every read below goes through this one, so the cap holds on every path.
  // It never asks the inner reader for more than one byte past the limit.
  std::size_t read(std::span<std::byte> buffer);
  // Reads into the first non-empty buffer (none: reads zero bytes).
  std::size_t read_vectored(std::span<const std::span<std::byte>> buffers);
  // Appends the rest of the stream; grows in bounded steps, never by the
  // archive's claimed size.
  std::size_t read_to_end(std::vector<std::byte>& out);
  std::size_t read_to_string(std::string& out);
  // Exactly buffer.size() bytes, or UnexpectedEof.
  void read_exact(std::span<std::byte> buffer);

  std::uint64_t count() const { return count_; }

 private:
  [[noreturn]] void too_large() const;

  GzipReader& inner_;
  std::uint64_t count_ = 0;
  std::uint64_t limit_;
};

}  // namespace tidewharf::ipc
