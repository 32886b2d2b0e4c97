#pragma once

// A file written under a unique name in a chosen folder and removed again
// when its owner lets go of it, unless it was renamed into place first: an
// export replaces its target only once the whole archive is on disk, and a
// packed build context lives only as long as its build.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace tidewharf::core::image {

class ScratchFile {
 public:
  // Creates a new file ".<stem>.<random>.part" in `folder`, open for
  // writing, with `mode` less the process's umask. Throws CoreApiError (Io)
  // with the system's text.
  static ScratchFile create(const std::filesystem::path& folder, std::string_view stem, mode_t mode);
  // An existing file that is no regular file (a device, a pipe) cannot be
  // replaced: it is opened and written in place, and never removed.
  static ScratchFile in_place(const std::filesystem::path& special);

  // Holds no file.
  ScratchFile() = default;
  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  // Closes the file if still open and removes it unless it was renamed.
  ~ScratchFile();

  const std::filesystem::path& path() const { return path_; }
  // The open descriptor; -1 once closed.
  int fd() const { return fd_; }

  // Sets the exact permission bits, umask aside.
  void set_mode(mode_t mode);
  // Writes every byte, continuing a partial write. Throws CoreApiError (Io).
  void write_all(std::string_view bytes);
  // Closes the file; it stays until the owner goes. Throws CoreApiError (Io).
  void finish();
  // Flushes the file to disk, closes it and renames it over `target`; from
  // then on it is the target's and is not removed. A file opened in place
  // is only closed. Throws CoreApiError (Io).
  void commit_to(const std::filesystem::path& target);

 private:
  ScratchFile(std::filesystem::path path, int fd, bool owned) : path_(std::move(path)), fd_(fd), owned_(owned) {}
  void discard() noexcept;

  std::filesystem::path path_;
  int fd_ = -1;
  bool owned_ = true;  // ours to remove; false in place or once renamed
};

}  // namespace tidewharf::core::image
