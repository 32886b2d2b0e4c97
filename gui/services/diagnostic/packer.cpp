#include "gui/services/diagnostic/packer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/host_resolver/uuid.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"
#include "platform/file_replacement.hpp"

namespace tidewharf::gui::services::diagnostic {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBuffer = 65536;
constexpr std::uint64_t kZipEntryLimit = std::numeric_limits<std::uint32_t>::max();

// A failure of one step, carrying the text the pack reports.
struct PackFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string errno_text(int code) { return std::generic_category().message(code); }

[[noreturn]] void fail_errno(int code) { throw PackFailure(errno_text(code)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes, reporting a failure.
  void close_checked() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail_errno(errno);
  }

 private:
  int fd_;
};

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

void check_archive(archive* a, int status) {
  if (status < ARCHIVE_WARN) {
    const char* text = archive_error_string(a);
    throw PackFailure(text ? text : "archive failure");
  }
}

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void fsync_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The instant stored in every entry. The zip writer turns a Unix time into
// DOS fields through the local time zone, so the time given is moved by the
// zone's offset: the stored fields then read as UTC.
std::time_t dos_utc_time(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  return now - local.tm_gmtoff;
}

void write_archive(const std::vector<StagedFile>& staged_files, int fd) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_write_new());
  if (!a) throw PackFailure("cannot create the zip writer");
  check_archive(a.get(), archive_write_set_format_zip(a.get()));
  check_archive(a.get(), archive_write_set_options(a.get(), "zip:compression=deflate,zip:compression-level=6"));
  check_archive(a.get(), archive_write_set_option(a.get(), "zip", "zip64", nullptr));
  check_archive(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
  check_archive(a.get(), archive_write_open_fd(a.get(), fd));
  const std::time_t mtime = dos_utc_time(std::time(nullptr));
  std::vector<char> buffer(kCopyBuffer, 0);
  std::set<std::string> names;
  for (const StagedFile& file : staged_files) {
    if (!names.insert(file.zip_path).second) throw PackFailure("invalid Zip archive: Duplicate filename");
    Fd source(::open(file.local_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) fail_errno(errno);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) fail_errno(errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kZipEntryLimit) throw PackFailure("Large file option has not been set");
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), file.zip_path.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), mtime, 0);
    check_archive(a.get(), archive_write_header(a.get(), entry.get()));
    std::uint64_t copied = 0;
    for (;;) {
      const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail_errno(errno);
      if (n == 0) break;
      copied += static_cast<std::uint64_t>(n);
      // A file that grew past the limit after its size was read.
      if (copied > kZipEntryLimit) throw PackFailure("Large file option has not been set");
      const la_ssize_t written = archive_write_data(a.get(), buffer.data(), static_cast<std::size_t>(n));
      if (written < 0) check_archive(a.get(), static_cast<int>(written));
    }
    check_archive(a.get(), archive_write_finish_entry(a.get()));
  }
  check_archive(a.get(), archive_write_close(a.get()));
}

// The move into place. With nothing at the destination the file goes there
// only if nothing appeared meanwhile; an existing destination is replaced
// only when allowed, through a backup that is put back if the move fails.
void swap_into_place(const fs::path& part, const fs::path& dest, bool overwrite, const MoveNoReplace& move) {
  if (!exists_no_follow(dest)) {
    const int code = move(part, dest);
    if (code == 0) return;
    if (code != EEXIST) fail_errno(code);
    if (!overwrite) throw BundleError::destination_exists(dest.string());
  } else if (!overwrite) {
    throw BundleError::destination_exists(dest.string());
  }
  const fs::path backup = append_path_suffix(dest, ".bak." + core::host_resolver::random_uuid_v4());
  if (const int code = move(dest, backup); code != 0) fail_errno(code);
  const int moved = move(part, dest);
  if (moved == 0) {
    std::error_code ignored;
    fs::remove(backup, ignored);
    return;
  }
  const int restored = move(backup, dest);
  if (restored == 0) fail_errno(moved);
  throw PackFailure("failed to replace " + dest.string() + ": " + errno_text(moved) + "; failed to restore backup " +
                    backup.string() + ": " + errno_text(restored));
}

}  // namespace

int move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int code = errno;
  if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return code;
  // A file system without the flag: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

fs::path append_path_suffix(const fs::path& path, const std::string& suffix) {
  return fs::path(path.native() + suffix);
}

void remove_file_if_exists(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  throw std::system_error(errno, std::generic_category());
}

void pack_bundle(const std::vector<StagedFile>& staged_files, const fs::path& dest, bool overwrite,
                 const MoveNoReplace& move) {
  // Overwriting puts the bundle where a link at `dest` leads (the link
  // stays), and a file there keeps its permission bits. Without overwriting
  // anything at `dest` refuses, so nothing there is followed.
  platform::ReplacementTarget target{.path = dest};
  if (overwrite) {
    try {
      target = platform::replacement_target(dest);
    } catch (const fs::filesystem_error& e) {
      throw BundleError::pack_zip_failed(e.code().message());
    }
  }
  const fs::path part = append_path_suffix(target.path, ".part");
  try {
    remove_file_if_exists(part);
  } catch (const std::system_error& e) {
    throw BundleError::pack_zip_failed(e.code().message());
  }
  if (!overwrite && exists_no_follow(dest)) throw BundleError::destination_exists(dest.string());
  try {
    // A new file, never a link planted at the name since the removal.
    Fd fd(platform::open_new_file(part, 0600));
    if (fd.get() < 0) fail_errno(errno);
    write_archive(staged_files, fd.get());
    if (target.kind == platform::ReplacementTarget::Kind::File && ::fchmod(fd.get(), target.mode) != 0) {
      fail_errno(errno);
    }
    if (::fsync(fd.get()) != 0) fail_errno(errno);
    fd.close_checked();
    swap_into_place(part, target.path, overwrite, move);
    fsync_parent(target.path);
  } catch (const BundleError&) {
    std::error_code ignored;
    fs::remove(part, ignored);
    throw;
  } catch (const std::exception& e) {
    std::error_code ignored;
    fs::remove(part, ignored);
    throw BundleError::pack_zip_failed(e.what());
  }
}

}  // namespace tidewharf::gui::services::diagnostic
