#pragma once

#include <filesystem>

namespace tidewharf::core::backup {

// Unpacks a backup archive into `dir`, an existing folder that this process
// made. The archive comes from outside: only regular files and folders are
// written, and only inside `dir`; absolute names, names with "..", links,
// devices and the like are passed over. Files keep their modification
// times. Throws CoreApiError Io for a damaged archive or a failed write.
void unpack_backup_archive(const std::filesystem::path& archive, const std::filesystem::path& dir);

// Whether an entry name stays below the folder it is unpacked into.
bool is_contained_entry_name(std::string_view name);

}  // namespace tidewharf::core::backup
