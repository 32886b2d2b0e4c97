#pragma once

// Reads a bundle ZIP back with libarchive for the tests: every entry's
// name, mode, modification time and content, in archive order.

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tidewharf::gui::services::diagnostic::test_support {

struct ZipEntry {
  std::string name;
  unsigned mode = 0;
  std::time_t mtime = 0;
  std::string content;
};

inline std::vector<ZipEntry> read_zip(const std::filesystem::path& path) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
    std::string why = archive_error_string(a) ? archive_error_string(a) : "?";
    archive_read_free(a);
    throw std::runtime_error("cannot open zip: " + why);
  }
  std::vector<ZipEntry> out;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    ZipEntry e;
    e.name = archive_entry_pathname(entry);
    e.mode = archive_entry_mode(entry);
    e.mtime = archive_entry_mtime(entry);
    char buffer[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) e.content.append(buffer, static_cast<size_t>(n));
    out.push_back(std::move(e));
  }
  archive_read_free(a);
  return out;
}

// `unzip -t` on the file: whether every entry tests good.
inline bool unzip_tests_good(const std::filesystem::path& path) {
  const std::string command = "unzip -tqq '" + path.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace tidewharf::gui::services::diagnostic::test_support
