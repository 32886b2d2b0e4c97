/*
 * Moves archive bytes through zlib and POSIX descriptors, one fixed 32 KiB buffer at a time. On
 * the way out the encoder compresses what it is given and hands each stretch of output to the sink
 * below it; on the way in the source reads, inflates and returns what came out. finish() must be
 * the last call on the top sink: it writes the trailer and then goes down the chain to close the
 * file, where late write errors show. The destructors release descriptors and zlib state but
 * complete nothing.
 */
#include "core/backup/gzip_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::backup {
namespace {

using error::CoreApiError;

constexpr std::size_t kBufferSize = 32 * 1024;

// The code comes as an argument, since building the message could change errno.
[[noreturn]] void throw_errno(int code, const std::string& what) {
  throw CoreApiError(error::IoError{std::error_code(code, std::generic_category()),
                                    what + ": " + std::generic_category().message(code)});
}

[[noreturn]] void throw_io(const std::string& text) {
  throw CoreApiError(error::IoError{std::make_error_code(std::errc::io_error), text});
}

}  // namespace

FileSink::FileSink(const std::filesystem::path& path, bool replace) {
  // O_EXCL makes the existence check and the creation one step, so a file that appears in between
  // is not overwritten. O_NOFOLLOW refuses a symbolic link as the last part of the path in either
  // mode.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  flags |= replace ? O_TRUNC : O_EXCL;
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ < 0) {
    const int code = errno;
    if (code == EEXIST) throw CoreApiError::invalid_param("outputPath already exists: " + path.string());
    throw_errno(code, "cannot create " + path.string());
  }
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void FileSink::write(std::string_view bytes) {
  // The kernel may take only a part: of 32768 bytes with 20000 taken, the loop goes on with 12768.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "write failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FileSink::finish() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the close, so the destructor does not close the number again after a failure;
  // by then it could belong to another open file.
  fd_ = -1;
  if (::close(fd) != 0) throw_errno(errno, "close failed");
}

struct GzipEncoder::State {
  z_stream z{};
  // Kept in the state because zlib stores only the pointer and reads the header when it starts to
  // write output.
  gz_header header{};
  bool open = false;
  std::vector<unsigned char> out = std::vector<unsigned char>(kBufferSize);
};

GzipEncoder::GzipEncoder(ByteSink& out) : state_(std::make_unique<State>()), out_(out) {
  State& s = *state_;
  // 15 + 16: a gzip wrapper; memory level 8 as zlib's default.
  if (deflateInit2(&s.z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw_io("gzip encoder failed to start");
  s.open = true;
  s.header.time = 0;
  s.header.os = 255;
  s.header.xflags = 0;
  if (deflateSetHeader(&s.z, &s.header) != Z_OK) throw_io("gzip header refused");
}

GzipEncoder::~GzipEncoder() {
  if (state_->open) deflateEnd(&state_->z);
}

void GzipEncoder::write(std::string_view bytes) {
  State& s = *state_;
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.z.avail_in = static_cast<uInt>(bytes.size());
  // Runs until zlib has taken all the input, because next_in points into the caller's bytes, which
  // may be gone after the return.
  while (s.z.avail_in > 0) {
    s.z.next_out = s.out.data();
    s.z.avail_out = static_cast<uInt>(s.out.size());
    if (deflate(&s.z, Z_NO_FLUSH) == Z_STREAM_ERROR) throw_io("gzip encoding failed");
    const std::size_t produced = s.out.size() - s.z.avail_out;
    if (produced) out_.write({reinterpret_cast<const char*>(s.out.data()), produced});
  }
}

void GzipEncoder::finish() {
  State& s = *state_;
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  // What zlib still holds may not fit the buffer at once, so Z_FINISH is repeated until
  // Z_STREAM_END.
  for (;;) {
    s.z.next_out = s.out.data();
    s.z.avail_out = static_cast<uInt>(s.out.size());
    const int rc = deflate(&s.z, Z_FINISH);
    if (rc == Z_STREAM_ERROR) throw_io("gzip encoding failed");
    const std::size_t produced = s.out.size() - s.z.avail_out;
    if (produced) out_.write({reinterpret_cast<const char*>(s.out.data()), produced});
    if (rc == Z_STREAM_END) break;
  }
  out_.finish();
}

struct GzipSource::State {
  int fd = -1;
  z_stream z{};
  bool open = false;
  bool ended = false;
  std::vector<unsigned char> in = std::vector<unsigned char>(kBufferSize);
  // Also runs when the GzipSource constructor throws half way: ~GzipSource is not called then, but
  // state_ is still destroyed.
  ~State() {
    if (open) inflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }
};

GzipSource::GzipSource(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Never waits in the open (a pipe's would, for its writer): an archive is
  // read more than once, so only a regular file can be one.
  s.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (s.fd < 0) throw_errno(errno, "cannot open " + path.string());
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) throw_errno(errno, "cannot open " + path.string());
  if (!S_ISREG(st.st_mode)) throw CoreApiError::invalid_param("archivePath is not a regular file: " + path.string());
  const int flags = ::fcntl(s.fd, F_GETFL);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw_errno(errno, "cannot open " + path.string());
  // 15 + 16: gzip only; zlib checks the trailer's CRC-32 and length.
  if (inflateInit2(&s.z, 15 + 16) != Z_OK) throw_io("gzip decoder failed to start");
  s.open = true;
}

GzipSource::~GzipSource() = default;

std::size_t GzipSource::read(char* out, std::size_t capacity) {
  State& s = *state_;
  if (s.ended || capacity == 0) return 0;
  s.z.next_out = reinterpret_cast<Bytef*>(out);
  s.z.avail_out = static_cast<uInt>(capacity);
  // Goes on until at least one byte came out, since 0 tells the caller that the member has ended.
  // A partly filled buffer is returned as it is.
  while (s.z.avail_out == capacity) {
    if (s.z.avail_in == 0) {
      ssize_t n;
      do {
        n = ::read(s.fd, s.in.data(), s.in.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) throw_errno(errno, "read failed");
      // The file ended before zlib saw the whole trailer; an empty file fails here too.
      if (n == 0) throw_io("gzip stream is truncated");
      s.z.next_in = s.in.data();
      s.z.avail_in = static_cast<uInt>(n);
    }
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    // Z_BUF_ERROR is no damage: zlib could make no progress with what it had, and the loop goes
    // round for more input.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      throw_io(std::string("gzip data is corrupt: ") + (s.z.msg ? s.z.msg : "inflate failed"));
    }
  }
  return capacity - s.z.avail_out;
}

}  // namespace tidewharf::core::backup
