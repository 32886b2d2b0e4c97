#pragma once

// Putting a downloaded tool's executable at its destination: one entry out
// of a gzip-compressed tar or a zip archive, or the asset itself when it is
// the executable. Blocks its thread: run it as blocking work. Failures throw
// ManagedBinaryError: ArchiveExtractFailed for an archive that cannot be
// read or lacks the entry, Io for file errors.

#include <filesystem>
#include <string>
#include <string_view>

namespace tidewharf::core::managed_binary {

// By the asset name's ending, case-sensitively: ".tgz" or ".tar.gz" reads a
// tar entry whose path is exactly `entry`; ".zip" a zip entry whose name
// after its last "/" is `entry`; anything else is copied.
void unpack_tool_asset(std::string_view asset_name, const std::filesystem::path& downloaded, std::string_view entry,
                       const std::filesystem::path& destination);

// The ArchiveExtractFailed text of an archive without the entry.
std::string entry_not_found_text(std::string_view entry);

// Only a regular-file entry counts: a folder or a link of that name is
// passed over. The destination is created only once the entry is found.
void extract_tar_gz_entry(const std::filesystem::path& archive, std::string_view entry,
                          const std::filesystem::path& destination);
// The first regular-file entry whose last path component is `name`, in
// archive order, wherever it lies in the archive.
void extract_tar_gz_entry_named(const std::filesystem::path& archive, std::string_view name,
                                const std::filesystem::path& destination);
// An encrypted entry of that name fails the extraction.
void extract_zip_entry(const std::filesystem::path& archive, std::string_view entry,
                       const std::filesystem::path& destination);

}  // namespace tidewharf::core::managed_binary
