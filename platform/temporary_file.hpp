#pragma once

// A file written under a unique temporary name in a chosen folder and
// removed again when its owner lets go of it, unless it was renamed into
// place first: the atomic writer's temporary, an image export that replaces
// its target only once the whole archive is on disk, a packed build context
// that lives only as long as its build.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tidewharf::platform {

// Told the name of a temporary file before the file is made there (again
// for each name tried), so that the name can be written down first and a
// program killed at any moment after leaves no file nobody knows of.
using TemporaryNameHook = std::function<void(const std::filesystem::path&)>;

// Failures throw std::filesystem::filesystem_error with the system's code.
class TemporaryFile {
 public:
  // Creates a new file ".<stem>.<random>.part" in `folder`, open for
  // writing, with `mode` less the process's umask.
  static TemporaryFile create(const std::filesystem::path& folder, std::string_view stem, mode_t mode,
                              const TemporaryNameHook& before_create = {});
  // Creates a new file ".tmp" and six random letters or digits in `folder`,
  // open for reading and writing, never through a symbolic link, with
  // exactly `mode` (umask aside). Throws with the path tried, or, when no
  // free name turns up, EEXIST with the folder.
  static TemporaryFile create_short(const std::filesystem::path& folder, mode_t mode);
  // An existing file that is no regular file (a device, a pipe) cannot be
  // replaced: it is opened and written in place, and never removed. The
  // open never waits: a pipe that nobody reads fails with ENXIO.
  static TemporaryFile in_place(const std::filesystem::path& special);

  // Holds no file.
  TemporaryFile() = default;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Closes the file if still open and removes it unless it was renamed.
  ~TemporaryFile();

  const std::filesystem::path& path() const { return path_; }
  // The open descriptor; -1 once closed.
  int fd() const { return fd_; }

  // Sets the exact permission bits, umask aside.
  void set_mode(mode_t mode);
  // Writes every byte, continuing a partial write; a pipe whose reader has
  // gone fails with EPIPE (and no signal).
  void write_all(std::string_view bytes);
  // Closes the file; it stays until the owner goes.
  void finish();
  // Flushes the file to disk, closes it and renames it over `target`, so a
  // reader (or a crash) sees either the old file whole or the new one
  // whole; from then on it is the target's and is not removed. A file
  // opened in place is only closed. `abandoned`, when given, is looked at
  // right before the rename: once set (the caller gave the write up while
  // the flush ran), the file is removed instead, the target left as it
  // was, and the commit fails with ECANCELED.
  void commit_to(const std::filesystem::path& target, const std::atomic<bool>* abandoned = nullptr);

 private:
  TemporaryFile(std::filesystem::path path, int fd, bool owned) : path_(std::move(path)), fd_(fd), owned_(owned) {}
  void discard() noexcept;

  std::filesystem::path path_;
  int fd_ = -1;
  bool owned_ = true;  // ours to remove; false in place or once renamed
};

// Opens a new file at `path` for reading and writing with exactly `mode`
// (umask aside), never through a symbolic link: anything already at the
// name, a link included, fails with EEXIST and is left as it is. The
// descriptor, or -1 with errno set.
int open_new_file(const std::filesystem::path& path, mode_t mode);

namespace detail {
// Called after a committed file is complete and before its rename; tests
// use it to stand in for a crash at the worst moment.
extern void (*before_rename_hook)(const std::filesystem::path& temporary);
}  // namespace detail

}  // namespace tidewharf::platform
