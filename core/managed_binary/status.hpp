#pragma once

// What is known of a managed tool in its install folder without running
// it: whether the executable is there and the version its install record
// ("version.json") holds.

#include <filesystem>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::managed_binary {

// The install record beside the executable.
struct VersionInfo {
  std::optional<std::string> version;
  std::optional<std::string> installed_at;
};

// Whether the file's metadata can be read: what "present" means for a
// managed tool and its files.
bool metadata_readable(const std::filesystem::path& path);

struct ManagedBinaryStatus {
  bool installed = false;
  std::filesystem::path path;
  std::optional<std::string> version;  // none when absent or not recorded
};

// `install_dir` / `executable_name`; present when its metadata can be read.
// A missing, unreadable or malformed record leaves the version open. Blocks
// (file reads): call it from blocking work.
ManagedBinaryStatus read_managed_binary_status(const std::filesystem::path& install_dir,
                                               const std::string& executable_name);

// Deletes the install folder with everything in it; a folder that cannot be
// examined (missing) is nothing to remove. Throws ManagedBinaryError Io.
// Blocks.
void remove_managed_binary_dir(const std::filesystem::path& install_dir);

}  // namespace tidewharf::core::managed_binary

namespace tidewharf::json {

template <>
inline constexpr auto record<core::managed_binary::VersionInfo> = record_def<core::managed_binary::VersionInfo>(
    "VersionInfo", field("version", &core::managed_binary::VersionInfo::version),
    field("installed_at", &core::managed_binary::VersionInfo::installed_at));

// Compiled once, in status.cpp.
#define TIDEWHARF_CORE_MANAGED_BINARY_STATUS_RECORDS(X) X(core::managed_binary::VersionInfo)
TIDEWHARF_CORE_MANAGED_BINARY_STATUS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
