#pragma once

// A file written whole to a path the user chose (an export, a backup
// archive, a bundle) goes to a temporary beside its target and is renamed
// over it once complete, so a failure leaves no partial file there. That
// rename must not change what the user had: a symbolic link at the path
// stays a link and the file it names gets the new content, and an existing
// file keeps its permission bits.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/temporary_file.hpp"

namespace tidewharf::platform {

// What replacing the file at a path means on disk.
struct ReplacementTarget {
  enum class Kind {
    None,     // nothing there yet (or the path cannot be reached)
    File,     // a regular file
    Folder,   // cannot be replaced by a file
    Special,  // a device, a pipe: cannot be replaced, only written in place
  };
  // The path itself or, while it is a symbolic link, what the link names
  // (a relative target from the link's own folder), whether that exists
  // yet or not: where the new file is renamed to.
  std::filesystem::path path;
  Kind kind = Kind::None;
  // The permission bits (rwx for owner, group, others) of what is there.
  mode_t mode = 0;
};

// Throws std::filesystem::filesystem_error: ELOOP after 40 links, or a link
// that cannot be read.
ReplacementTarget replacement_target(const std::filesystem::path& path);

// The open temporary of one whole-file write and the target it replaces.
class FileReplacement {
 public:
  // Fails as opening `path` for writing would, before anything is written:
  // a folder (EISDIR), a file that may not be written (EACCES), a missing
  // folder (ENOENT, also for a link into one). A new file gets `new_mode`
  // less the umask, an existing one keeps its bits; a device or a pipe is
  // written in place (TemporaryFile::in_place). `before_create` is told the
  // temporary's name before it is made. Throws
  // std::filesystem::filesystem_error.
  static FileReplacement open(const std::filesystem::path& path, mode_t new_mode = 0666,
                              const TemporaryNameHook& before_create = {});

  // Whether the content goes to a temporary that the commit renames (not
  // into a device or pipe in place), and that temporary's name.
  bool replaces() const { return file_.path() != target_; }
  const std::filesystem::path& temporary() const { return file_.path(); }
  int fd() const { return file_.fd(); }

  FileReplacement() = default;

  const std::filesystem::path& target() const { return target_; }
  void write_all(std::string_view bytes) { file_.write_all(bytes); }
  // Flushes the file to disk and renames it over the target; without a
  // commit the temporary is removed and the target stays as it was, and so
  // it is when `abandoned` is set by the time of the rename
  // (TemporaryFile::commit_to).
  void commit(const std::atomic<bool>* abandoned = nullptr) { file_.commit_to(target_, abandoned); }

 private:
  FileReplacement(std::filesystem::path target, TemporaryFile file)
      : target_(std::move(target)), file_(std::move(file)) {}

  std::filesystem::path target_;
  TemporaryFile file_;
};

}  // namespace tidewharf::platform
