#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tidewharf::platform {

enum class FileMode : unsigned {
  Normal = 0644,
  OwnerOnly = 0600,  // files that hold tokens or secrets
};

// Writes the bytes to a temporary file beside the target, flushes it to disk,
// then renames it over the target, so a reader (or a crash) sees either the old
// file whole or the new one whole. Throws std::filesystem::filesystem_error.
void write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                       FileMode mode = FileMode::Normal);

// The state-file form: pretty JSON with a two-space indent, written atomically.
void write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value,
                       FileMode mode = FileMode::Normal);
void write_json_atomic(const std::filesystem::path& target, const nlohmann::ordered_json& value,
                       FileMode mode = FileMode::Normal);

}  // namespace tidewharf::platform
