/*
 * Writes a file under a temporary name and then renames it over its target, so that the target
 * changes in one step. A factory opens the file, write_all fills it, and commit_to flushes, closes
 * and renames it; an object destroyed before that removes its file. Two fields carry the state:
 * fd_ is -1 once closed, and owned_ says that the name is still ours to unlink. An object from
 * in_place writes straight to an existing path, which is neither renamed nor removed.
 */
#include "platform/temporary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/pipe_write.hpp"

namespace tidewharf::platform {
namespace detail {
// Called by commit_to with the temporary path, after the flush and close but before the abandoned
// flag is read, so a flag set in here still stops the rename.
void (*before_rename_hook)(const std::filesystem::path&) = nullptr;
}  // namespace detail

namespace {

// The default reads errno at the moment of the call; where cleanup comes first, the caller saves
// the value and passes it.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int err = errno) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// 64 random bits as 16 hex digits, plus the terminator, fill the 17 characters. The engine is per
// thread, so no lock is needed; a clash is caught by O_EXCL, not ruled out here.
std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
  return text;
}

// Long enough to tell the file's origin, short enough that the whole name
// stays within the file system's limit.
constexpr std::size_t kMaxStem = 100;

// Makes the rename itself durable. Failures are ignored because the target has already been
// replaced by then. A bare file name has an empty parent, which means the current folder.
void sync_folder_of(const std::filesystem::path& target) {
  auto parent = target.parent_path();
  if (parent.empty()) parent = ".";
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

// Reports failure as -1 with errno set instead of throwing, so that create_short can retry on
// EEXIST.
int open_new_file(const std::filesystem::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  // open applies the umask and fchmod does not: 0666 under umask 022 is created as 0644 and
  // becomes 0666 here.
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    // close and unlink may have changed errno; the caller needs the reason fchmod failed.
    errno = err;
    return -1;
  }
  return fd;
}

TemporaryFile TemporaryFile::create(const std::filesystem::path& folder, std::string_view stem, mode_t mode,
                                    const TemporaryNameHook& before_create) {
  const std::string kept(stem.substr(0, kMaxStem));
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = folder / ("." + kept + "." + random_suffix() + ".part");
    if (before_create) before_create(path);
    // Here the umask does cut the mode, unlike in open_new_file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TemporaryFile(std::move(path), fd, true);
    // Only a taken name is worth another try; attempts 0 to 16 make 17 tries in all.
    if (errno != EEXIST || attempt == 16) fail("cannot create temporary file", path);
  }
}

// The name is always 10 characters, ".tmp" and six of 62 letters and digits, and the file gets
// exactly the mode asked for.
TemporaryFile TemporaryFile::create_short(const std::filesystem::path& folder, mode_t mode) {
  static constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name.push_back(kNameLetters[pick(engine)]);
    std::filesystem::path path = folder / name;
    const int fd = open_new_file(path, mode);
    if (fd >= 0) return TemporaryFile(std::move(path), fd, true);
    if (errno != EEXIST) fail("cannot create temporary file", path);
  }
  fail("too many temporary files exist", folder, EEXIST);
}

TemporaryFile TemporaryFile::in_place(const std::filesystem::path& special) {
  // Without O_NONBLOCK the open of a pipe waits, for good, until something
  // opens it for reading; the writes that follow may wait for room.
  const int fd = ::open(special.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail("cannot open file", special);
  // Back to blocking once open, since write_all treats EAGAIN from a full pipe as a failure.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    fail("cannot open file", special, err);
  }
  return TemporaryFile(special, fd, false);
}

// The source is left with no descriptor and no ownership, so its destructor neither closes nor
// unlinks anything.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    // A file still held here and not committed is deleted before the other one is taken over.
    discard();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { discard(); }

// Can be repeated without effect. After a successful commit owned_ is false, so nothing is
// unlinked.
void TemporaryFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (owned_ && !path_.empty()) ::unlink(path_.c_str());
  owned_ = false;
}

void TemporaryFile::set_mode(mode_t mode) {
  if (::fchmod(fd_, mode) != 0) fail("cannot set file mode", path_);
}

// A write may take only part: if 4 of 10 bytes go out, the next round starts at the fifth. A write
// of zero bytes counts as EIO, so the loop cannot spin forever.
void TemporaryFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write_without_sigpipe(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail("cannot write temporary file", path_, wrote < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void TemporaryFile::finish() {
  if (fd_ < 0) return;
  // fd_ is cleared before the close, so a failed close is not repeated by discard on a number that
  // may already belong to another file.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) fail("cannot close temporary file", path_);
}

void TemporaryFile::commit_to(const std::filesystem::path& target, const std::atomic<bool>* abandoned) {
  // An in_place object has already written to its destination, so target and abandoned are not
  // used.
  if (!owned_) {
    finish();
    return;
  }
  // On disk before the rename, so a crash leaves the old file or the whole
  // new one, never a torn one.
  if (fd_ >= 0 && ::fsync(fd_) != 0) fail("cannot flush temporary file", path_);
  finish();
  if (detail::before_rename_hook != nullptr) detail::before_rename_hook(path_);
  // The flush may take long (a large file, a slow disk); a caller that gave
  // up meanwhile must not find the target replaced behind its failure.
  if (abandoned != nullptr && abandoned->load()) {
    const std::filesystem::path kept = path_;
    discard();
    fail("write abandoned before the file was replaced", kept, ECANCELED);
  }
  // rename works only within one file system. If it fails, owned_ is still true and the destructor
  // removes the temporary file.
  if (::rename(path_.c_str(), target.c_str()) != 0) fail("cannot replace file", target);
  // The temporary name is gone, so a later discard must not unlink whatever might appear under it.
  owned_ = false;
  sync_folder_of(target);
}

}  // namespace tidewharf::platform
