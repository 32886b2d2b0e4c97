#pragma once

// Tar archives of the container file commands, built and read in memory
// with GNU headers (long names carried by their extension entries).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/command_error.hpp"

struct archive;

namespace tidewharf::gui::commands {

// A local file or archive failure with its text, as the commands report it.
core::error::CommandError io_failure(std::string text);

// Entries are added in order; every failure throws CommandError IoError.
class MemoryTarWriter {
 public:
  MemoryTarWriter();
  ~MemoryTarWriter();
  MemoryTarWriter(const MemoryTarWriter&) = delete;
  MemoryTarWriter& operator=(const MemoryTarWriter&) = delete;

  // Owner and group 0; only the mode's low twelve bits are kept.
  void add_file(const std::string& name, std::string_view data, std::uint32_t mode, std::time_t mtime);
  void add_folder(const std::string& name, std::uint32_t mode, std::time_t mtime);
  // The archive with its end marker.
  std::string finish();

 private:
  void add(const std::string& name, std::string_view data, unsigned type, std::uint32_t mode, std::time_t mtime);
  std::unique_ptr<std::string> out_;
  struct archive* archive_;
};

// The first entry's content and permission bits (420 when the mode is not
// readable); none for an archive without entries. Throws CommandError
// IoError when the archive cannot be read.
struct FirstTarEntry {
  std::string data;
  std::uint32_t mode = 420;
};
std::optional<FirstTarEntry> read_first_tar_entry(const std::string& archive_bytes);

// Unpacks the archive under `dest` (which must exist): a root prefix is
// dropped from names, entries with a ".." step are skipped, a write through
// a link fails, times are applied but not owners or permissions. The
// download is the item the first entry names (the folder's own name under
// `dest`, or `dest` itself for names that begin with "."): entries beside
// it are skipped, and a link, or a hard link, that leads out of it (from
// its own folder, through the links on disk; a link's absolute target
// always) is left out and logged, so nothing that follows links later
// reaches the user's other files through it, those beside the download
// included. Throws CommandError IoError.
void extract_tar_under(const std::string& archive_bytes, const std::filesystem::path& dest);

// A local file's whole content. Throws CommandError IoError (a folder too).
std::string read_local_file(const std::filesystem::path& path);

// The tree of `folder` under `prefix`, following links; a link back to a
// folder on the current descent path is refused. Throws CommandError IoError.
std::string folder_tar_archive(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace tidewharf::gui::commands
