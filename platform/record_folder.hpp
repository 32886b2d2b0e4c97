#pragma once

// A folder of small records of one kind, one JSON file each, that a program
// keeps of its work in flight (the backups' and the exports' journals):
// private to the user, each file replaced whole.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewharf::platform {

// Writes `text` as the record `name` of `folder`: the folder made (0700)
// when missing, the file 0600 and replaced atomically. Throws
// std::filesystem::filesystem_error.
void write_record_file(const std::filesystem::path& folder, const std::string& name, std::string_view text);

// Every ".json" file of `folder` with its text; none when the folder cannot
// be read.
std::vector<std::pair<std::filesystem::path, std::string>> read_record_files(const std::filesystem::path& folder);

}  // namespace tidewharf::platform
