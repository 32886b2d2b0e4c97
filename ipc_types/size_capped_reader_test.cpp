/*
 * Checks the cap and the error kinds of the capped gzip reader against archives made on the spot.
 * A helper compresses a run of one repeated byte, and the tests inflate it through both readers
 * under a chosen limit. They cover sizes at and just over the limit, a huge stream that has to
 * stop early, reads into several buffers, and damaged input.
 */
#include "ipc_types/size_capped_reader.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>

namespace tidewharf::ipc {
namespace {

// `size` bytes of 'x', gzip-compressed, fed to deflate in bounded pieces so
// a huge input never exists in memory.
std::vector<std::byte> gzip_of_repeated(std::uint64_t size) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> piece(1 << 20, 'x');
  std::vector<std::byte> out;
  std::array<unsigned char, 1 << 16> buf{};
  std::uint64_t left = size;
  int flush = Z_NO_FLUSH;
  // The body runs once even for size 0, which still yields a complete gzip stream with no content.
  // Z_FINISH goes with the last piece only, when left has reached 0.
  do {
    const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, piece.size()));
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = piece.data();
    z.avail_in = n;
    // A full output buffer may mean that more is pending, so deflate is called again until it
    // leaves room.
    do {
      z.next_out = buf.data();
      z.avail_out = buf.size();
      deflate(&z, flush);
      const auto* b = reinterpret_cast<const std::byte*>(buf.data());
      out.insert(out.end(), b, b + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::string read_all(const std::vector<std::byte>& gz, std::uint64_t limit) {
  GzipReader inner(gz);
  SizeCappedReader reader(inner, limit);
  std::string out;
  reader.read_to_string(out);
  return out;
}

TEST(SizeCappedReader, ReadsUpToTheLimitAndRefusesOneByteMore) {
  const std::string too_large = "archive too large: decompressed > ";
  struct Case {
    std::uint64_t size, limit;
    std::string error;  // empty: reads completely
  };
  const std::vector<Case> cases = {
      {1000, 1000, ""},
      {1001, 1000, too_large + "1000 bytes"},
      {0, 0, ""},
      {1, 0, too_large + "0 bytes"},
  };
  for (const auto& c : cases) {
    const auto gz = gzip_of_repeated(c.size);
    try {
      EXPECT_EQ(read_all(gz, c.limit).size(), c.size);
      // Reached only if nothing was thrown, so a case that expects an error fails here.
      EXPECT_EQ(c.error, "") << c.size;
    } catch (const StreamError& e) {
      EXPECT_EQ(e.what(), c.error) << c.size;
      EXPECT_EQ(e.kind(), StreamErrorKind::InvalidData);
    }
  }
}

TEST(SizeCappedReader, RefusesABombAtTheCapWithoutInflatingIt) {
  const auto gz = gzip_of_repeated(std::uint64_t{1} << 30);  // a few MB that inflate to 1 GiB
  GzipReader inner(gz);
  SizeCappedReader reader(inner, 52'428'800);
  std::vector<std::byte> out;
  // Once 52,428,800 bytes are counted, the next request is for a single byte. It brings the count
  // to 52,428,801 and throws before that byte is appended to out.
  EXPECT_THROW(reader.read_to_end(out), StreamError);
  EXPECT_LE(out.size(), 52'428'800u);
  EXPECT_EQ(reader.count(), 52'428'801u) << "inflated past the cap";
  // The refusal sticks, even for a read of nothing.
  EXPECT_THROW(reader.read(std::span<std::byte>{}), StreamError);
}

TEST(SizeCappedReader, VectoredReadUsesTheFirstNonEmptyBuffer) {
  const auto gz = gzip_of_repeated(10);
  GzipReader inner(gz);
  SizeCappedReader reader(inner, 100);
  std::array<std::byte, 4> b{};
  const std::array<std::span<std::byte>, 3> bufs = {std::span<std::byte>{}, std::span<std::byte>(b), std::span<std::byte>{}};
  EXPECT_EQ(reader.read_vectored(bufs), 4u);
  EXPECT_EQ(b[0], std::byte{'x'});
  const std::array<std::span<std::byte>, 1> none = {std::span<std::byte>{}};
  // This 0 comes from having no room to fill and does not mark the end of the stream.
  EXPECT_EQ(reader.read_vectored(none), 0u);
  std::array<std::byte, 7> rest{};
  EXPECT_THROW(reader.read_exact(rest), StreamError) << "only six bytes were left";
}

TEST(SizeCappedReader, PassesCorruptAndTruncatedStreamErrorsThrough) {
  auto gz = gzip_of_repeated(5000);
  auto corrupt = gz;
  // Index 12 lies behind the ten-byte header that deflate writes, so the damage hits the
  // compressed data and not the header.
  corrupt[12] ^= std::byte{0xff};
  const std::vector<std::byte> truncated(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(gz.size() / 2));
  struct Case {
    std::vector<std::byte> bytes;
    StreamErrorKind kind;
  };
  for (const auto& c : std::vector<Case>{{corrupt, StreamErrorKind::InvalidData}, {truncated, StreamErrorKind::UnexpectedEof}}) {
    try {
      read_all(c.bytes, 1 << 20);
      ADD_FAILURE() << "read a broken stream";
    } catch (const StreamError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
}

}  // namespace
}  // namespace tidewharf::ipc
