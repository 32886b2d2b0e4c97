/*
 * Keeps records as separate files in one folder, narrowing the folder's permissions before a file
 * is put into it.
 */
#include "platform/record_folder.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/atomic_file.hpp"

namespace tidewharf::platform {

namespace fs = std::filesystem;

void write_record_file(const fs::path& folder, const std::string& name, std::string_view text) {
  fs::create_directories(folder);
  // Repeated on each write, so a folder that already existed with wider permissions is narrowed
  // too.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  write_file_atomic(folder / name, text, FileMode::OwnerOnly);
}

std::vector<std::pair<fs::path, std::string>> read_record_files(const fs::path& folder) {
  std::vector<std::pair<fs::path, std::string>> records;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives an empty range instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    records.emplace_back(entry.path(), std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }
  return records;
}

}  // namespace tidewharf::platform
