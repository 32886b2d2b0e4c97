/*
 * Turns archive entries into files and folders below one directory. The loop in
 * unpack_backup_archive filters each header, makes the parent folders and then streams the entry's
 * data to disk through write_file. Filtered entries are skipped silently, while a failed mkdir,
 * open or write throws and leaves the files written so far in place.
 */
#include "core/backup/archive_unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/backup/tar_stream.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::backup {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;

[[noreturn]] void unpack_failure(int code, const fs::path& path) {
  throw CoreApiError(error::IoError{std::error_code(code, std::generic_category()),
                                    "cannot unpack " + path.string() + ": " + std::generic_category().message(code)});
}

// The folders of `relative` below `dir`, made one by one; false when one of
// them is something other than a folder (never followed when a link).
bool make_folders(const fs::path& dir, const fs::path& relative) {
  fs::path at = dir;
  for (const auto& part : relative) {
    at /= part;
    struct stat st{};
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) unpack_failure(errno, at);
  }
  return true;
}

void write_file(TarReader& reader, const fs::path& path, std::int64_t mtime) {
  // O_NOFOLLOW refuses a link as the last component even if it appeared after the caller's lstat.
  // O_TRUNC lets a later entry of the same name replace the earlier one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) unpack_failure(errno, path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  reader.read_data([&](std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        unpack_failure(errno, path);
      }
      // A write may take fewer bytes than offered: after 4096 of 10000, the loop goes on with the
      // remaining 5904.
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  // Set after the last write, because writing would change the modification time again.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::futimens(fd, times);
}

}  // namespace

// Parts are compared whole, so "a..b" passes, while "a/../b" is refused even though it would stay
// inside.
bool is_contained_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

void unpack_backup_archive(const fs::path& archive, const fs::path& dir) {
  TarReader reader(archive);
  TarEntryHead head;
  while (reader.next(head)) {
    if (!is_contained_entry_name(head.name) || head.hard_link || head.type == TarEntryHead::Type::Other) continue;
    const fs::path relative = fs::path(head.name).lexically_normal();
    // A name such as "./" normalizes to "." and means `dir` itself, which already exists.
    if (relative.empty() || relative == ".") continue;
    if (head.type == TarEntryHead::Type::Directory) {
      make_folders(dir, relative);
      continue;
    }
    const fs::path parent = relative.has_parent_path() ? relative.parent_path() : fs::path();
    if (!parent.empty() && !make_folders(dir, parent)) continue;
    const fs::path target = dir / relative;
    struct stat st{};
    // An earlier entry may have made a folder of this name. A regular file is overwritten, and a
    // failed lstat, the normal case for a new file, goes on to the open.
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    write_file(reader, target, head.mtime);
  }
}

}  // namespace tidewharf::core::backup
