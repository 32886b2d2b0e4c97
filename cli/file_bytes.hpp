#pragma once

#include <filesystem>
#include <string>

namespace tidewharf::cli {

// The whole content of a file. Throws std::system_error with the operating
// system's error (ENOENT for a missing file, EISDIR for a folder).
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace tidewharf::cli
