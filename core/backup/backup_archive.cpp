/*
 * Reads a backup archive in one forward pass, keeping the entry names and the two JSON documents,
 * and converts the archive's manifest into the record used for IPC. Content that is malformed,
 * missing or too large becomes InvalidParam. The format version is not judged while reading: a
 * caller that cares passes the manifest's version to require_supported_backup_version afterwards.
 */
#include "core/backup/backup_archive.hpp"

#include <memory>
#include <optional>

#include "core/backup/tar_stream.hpp"
#include "core/error/core_api_error.hpp"
#include "json/writer.hpp"
#include "json/error.hpp"

namespace tidewharf::core::backup {
namespace {

using error::CoreApiError;

// Checks the bound before each append, so the string never grows past `limit`. With a limit of
// 4096, exactly 4096 bytes pass and one more throws.
std::string read_entry_data(TarReader& reader, std::string_view name, std::uint64_t limit) {
  std::string data;
  reader.read_data([&](std::string_view piece) {
    if (data.size() + piece.size() > limit) {
      throw CoreApiError::invalid_param("invalid backup: " + std::string(name) + " is larger than " +
                                        std::to_string(limit) + " bytes");
    }
    data.append(piece);
  });
  return data;
}

// Rewraps a parser error so that the message names the entry it came from, as in "invalid
// config.json: ...".
template <class T>
T parse_entry(const std::string& data, std::string_view name) {
  try {
    return json::read_text<T>(data);
  } catch (const json::Error& e) {
    throw CoreApiError::invalid_param("invalid " + std::string(name) + ": " + e.what());
  }
}

}  // namespace

// Looks at the first character only, without touching the file system, so "/a/../b" passes.
void require_absolute_path(std::string_view path, std::string_view field) {
  if (path.empty() || path.front() != '/') {
    throw CoreApiError::invalid_param(std::string(field) + " must be an absolute path");
  }
}

// Older versions pass: with the constant at 2, the first refused version is 3.
void require_supported_backup_version(std::uint32_t version) {
  if (version > kBackupFormatVersion) {
    throw CoreApiError::invalid_param("backup format version " + std::to_string(version) + " is not supported");
  }
}

std::string serialize_archive_backup_manifest(const ArchiveBackupManifest& manifest) {
  return json::write_pretty(json::to_ordered(manifest));
}

std::string serialize_backup_config(const BackupConfig& config) {
  return json::write_pretty(json::to_ordered(config));
}

BackupArchiveMetadata read_backup_archive_metadata(const std::string& archive_path, ArchiveReadLimits limits) {
  require_absolute_path(archive_path, "archivePath");
  TarReader reader(archive_path);
  std::optional<ArchiveBackupManifest> manifest;
  std::optional<BackupConfig> config;
  std::set<std::string> names;
  TarEntryHead head;
  while (reader.next(head)) {
    // Recorded before the name is examined, so the JSON entries are listed and counted too. With
    // max_entries at 2, the third distinct name throws.
    names.insert(head.name);
    if (names.size() > limits.max_entries) {
      throw CoreApiError::invalid_param("invalid backup: more than " + std::to_string(limits.max_entries) + " entries");
    }
    // The two documents may come in either order, and a repeated one replaces the one read before
    // it.
    if (head.name == "config.json") {
      config = parse_entry<BackupConfig>(read_entry_data(reader, head.name, limits.max_json_entry_bytes), head.name);
    } else if (head.name == "manifest.json") {
      manifest = parse_entry<ArchiveBackupManifest>(read_entry_data(reader, head.name, limits.max_json_entry_bytes),
                                                    head.name);
    }
  }
  // Can only be decided after the last entry. When both documents are absent, the manifest is the
  // one reported.
  if (!manifest) throw CoreApiError::invalid_param("invalid backup: missing manifest.json");
  if (!config) throw CoreApiError::invalid_param("invalid backup: missing config.json");
  return {std::move(*manifest), std::move(*config), std::move(names)};
}

// Takes the manifest by value so its strings can be moved out; a caller that passes an lvalue
// keeps its own intact.
ipc::BackupManifest archive_manifest_into_backup_manifest(ArchiveBackupManifest m) {
  ipc::BackupManifest out{.version = m.version,
                          .tidewharf_version = std::move(m.tidewharf_version),
                          .created_at = std::move(m.created_at),
                          .container_name = std::move(m.container_name),
                          .container_id = std::move(m.container_id),
                          .image = std::move(m.image),
                          .paused_during_backup = m.paused_during_backup,
                          .volumes = {},
                          .bind_mounts = {}};
  for (auto& v : m.volumes) out.volumes.push_back({std::move(v.name), std::move(v.status), v.size_bytes});
  for (auto& b : m.bind_mounts) {
    // These values are positional, so their order has to follow the ipc type's.
    out.bind_mounts.push_back({b.index, std::move(b.host_path), std::move(b.container_path), b.read_only, b.kind,
                               b.included, b.size_bytes, std::move(b.status)});
  }
  return out;
}

}  // namespace tidewharf::core::backup

namespace tidewharf::json {

TIDEWHARF_CORE_BACKUP_ARCHIVE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
