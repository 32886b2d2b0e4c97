/*
 * Writes a file under a temporary name and renames it over its target, or writes straight into a
 * special file. Two fields carry the state: the descriptor, -1 once closed, and the ownership
 * flag, which says whether the path is still to be unlinked. The usual order is create, set_mode
 * and write_all, then commit_to; discard cleans up after whatever step was reached last.
 */
#include "core/image/scratch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::image {
namespace {

using error::CoreApiError;
using error::IoError;

CoreApiError io_failure(int err) { return IoError::from(std::error_code(err, std::generic_category())); }

// One generator per thread, so no lock is needed. The 16 hex digits and the final NUL fill the 17
// chars exactly: 255 gives "00000000000000ff".
std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
  return text;
}

}  // namespace

// Long enough to tell the file's origin, short enough that the whole name
// stays within the file system's limit.
constexpr std::size_t kMaxStem = 100;

ScratchFile ScratchFile::create(const std::filesystem::path& folder, std::string_view stem, mode_t mode) {
  const std::string kept(stem.substr(0, kMaxStem));
  for (int attempt = 0;; ++attempt) {
    // At most 1 + 100 + 1 + 16 + 5 = 123 bytes.
    std::filesystem::path path = folder / ("." + kept + "." + random_suffix() + ".part");
    // O_EXCL makes a taken name fail with EEXIST instead of opening another's file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return ScratchFile(std::move(path), fd, true);
    // Only a taken name is tried again, up to 17 attempts in all.
    if (errno != EEXIST || attempt == 16) throw io_failure(errno);
  }
}

ScratchFile ScratchFile::in_place(const std::filesystem::path& special) {
  const int fd = ::open(special.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw io_failure(errno);
  return ScratchFile(special, fd, false);
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed and, if owned, removed before the other is taken over.
    discard();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

ScratchFile::~ScratchFile() { discard(); }

void ScratchFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // A default-constructed object has owned_ true but an empty path, hence the second test.
  if (owned_ && !path_.empty()) ::unlink(path_.c_str());
  owned_ = false;
}

void ScratchFile::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) throw io_failure(errno);
}

void ScratchFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes becomes EIO, as trying again might loop forever.
    if (wrote <= 0) throw io_failure(wrote < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void ScratchFile::finish() {
  if (fd_ < 0) return;
  // Cleared before the close, so that discard cannot close the same number again after a failure.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) throw io_failure(errno);
}

void ScratchFile::commit_to(const std::filesystem::path& target) {
  // On disk before the rename, so a crash leaves the old file or the whole
  // new one, never a torn one.
  if (!owned_) {
    finish();
    return;
  }
  if (fd_ >= 0 && ::fsync(fd_) != 0) throw io_failure(errno);
  finish();
  // Rename works only within one file system. If it fails, owned_ is still true and the destructor
  // removes the scratch file.
  if (::rename(path_.c_str(), target.c_str()) != 0) throw io_failure(errno);
  owned_ = false;
}

}  // namespace tidewharf::core::image
