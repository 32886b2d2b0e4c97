/*
 * Inflates gzip data on demand through zlib and, in a second layer, counts the bytes handed out
 * and throws once they pass a limit. The other capped reads loop over or forward to one basic
 * read, which pulls from the gzip reader. The count lives across calls, so the limit applies to
 * the whole stream and not to a single call.
 */
#include "ipc_types/size_capped_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <zlib.h>

namespace tidewharf::ipc {

struct GzipReader::State {
  z_stream z{};
  bool finished = false;
};

// The input is not copied: the stream keeps a pointer into compressed, so those bytes have to
// outlive the reader.
GzipReader::GzipReader(std::span<const std::byte> compressed) : state_(std::make_unique<State>()) {
  auto& z = state_->z;
  // zlib does not write through next_in; the cast only satisfies its type.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  // 15 is the largest window size, and adding 16 makes zlib accept only the gzip wrapper.
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw StreamError(StreamErrorKind::InvalidData, "cannot start gzip inflater");
}

GzipReader::~GzipReader() { inflateEnd(&state_->z); }

std::size_t GzipReader::read(std::span<std::byte> buffer) {
  auto& z = state_->z;
  if (state_->finished || buffer.empty()) return 0;
  const std::size_t want = std::min<std::size_t>(buffer.size(), std::numeric_limits<uInt>::max());
  z.next_out = reinterpret_cast<Bytef*>(buffer.data());
  z.avail_out = static_cast<uInt>(want);
  // inflate may use up input, such as the header, without giving output, so it is called until at
  // least one byte appears. Returning 0 in that case would look like the end of the stream.
  while (z.avail_out == want) {
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      state_->finished = true;
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) throw StreamError(StreamErrorKind::UnexpectedEof, "truncated gzip stream");
    if (rc != Z_OK) {
      throw StreamError(StreamErrorKind::InvalidData, std::string("corrupt gzip stream: ") + (z.msg ? z.msg : "error"));
    }
  }
  return want - z.avail_out;
}

void SizeCappedReader::too_large() const {
  throw StreamError(StreamErrorKind::InvalidData,
                    "archive too large: decompressed > " + std::to_string(limit_) + " bytes");
}

std::size_t SizeCappedReader::read(std::span<std::byte> buffer) {
  if (count_ > limit_) too_large();
  // One byte past the limit is enough to know the stream is over it.
  const std::uint64_t room = limit_ - count_ + 1;
  if (buffer.size() > room) buffer = buffer.first(static_cast<std::size_t>(room));
  const std::size_t n = inner_.read(buffer);
  count_ = n > std::numeric_limits<std::uint64_t>::max() - count_ ? std::numeric_limits<std::uint64_t>::max()
                                                                   : count_ + n;
  // With limit 1000 a first read asks for at most 1001 bytes. Getting all 1001 throws, so the
  // caller never receives a length for what is already in its buffer.
  if (count_ > limit_) too_large();
  return n;
}

std::size_t SizeCappedReader::read_vectored(std::span<const std::span<std::byte>> buffers) {
  const auto it = std::find_if(buffers.begin(), buffers.end(), [](const auto& b) { return !b.empty(); });
  // An empty span still goes through read, so a stream already over the cap throws here too.
  return read(it == buffers.end() ? std::span<std::byte>{} : *it);
}

std::size_t SizeCappedReader::read_to_end(std::vector<std::byte>& out) {
  std::array<std::byte, 64 * 1024> chunk{};
  std::size_t total = 0;
  for (;;) {
    const std::size_t n = read(chunk);
    if (n == 0) return total;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    total += n;
  }
}

std::size_t SizeCappedReader::read_to_string(std::string& out) {
  // Bytes are gathered separately first, so out stays unchanged if the stream fails midway.
  std::vector<std::byte> bytes;
  const std::size_t n = read_to_end(bytes);
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return n;
}

void SizeCappedReader::read_exact(std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const std::size_t n = read(buffer);
    if (n == 0) throw StreamError(StreamErrorKind::UnexpectedEof, "failed to fill whole buffer");
    buffer = buffer.subspan(n);
  }
}

}  // namespace tidewharf::ipc
