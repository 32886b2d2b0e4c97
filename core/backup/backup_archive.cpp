#include "core/backup/backup_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

#include "core/error/core_api_error.hpp"
#include "json/error.hpp"

namespace tidewharf::core::backup {
namespace {

using error::CoreApiError;

constexpr std::size_t kReadBlock = 32 * 1024;

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

[[noreturn]] void io_failure(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  const int code = archive_errno(a);
  std::string message = text ? text : std::string(what);
  throw CoreApiError(error::IoError{std::error_code(code > 0 ? code : EIO, std::generic_category()), message});
}

std::string read_entry_data(archive* a, std::string_view name, std::uint64_t limit) {
  std::string data;
  char buffer[kReadBlock];
  for (;;) {
    const la_ssize_t got = archive_read_data(a, buffer, sizeof buffer);
    if (got < 0) io_failure(a, "reading an archive entry failed");
    if (got == 0) return data;
    if (data.size() + static_cast<std::uint64_t>(got) > limit) {
      throw CoreApiError::invalid_param("invalid backup: " + std::string(name) + " is larger than " +
                                        std::to_string(limit) + " bytes");
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

template <class T>
T parse_entry(const std::string& data, std::string_view name) {
  try {
    return json::read_text<T>(data);
  } catch (const json::Error& e) {
    throw CoreApiError::invalid_param("invalid " + std::string(name) + ": " + e.what());
  }
}

}  // namespace

void require_absolute_path(std::string_view path, std::string_view field) {
  if (path.empty() || path.front() != '/') {
    throw CoreApiError::invalid_param(std::string(field) + " must be an absolute path");
  }
}

void require_supported_backup_version(std::uint32_t version) {
  if (version > 2) {
    throw CoreApiError::invalid_param("backup format version " + std::to_string(version) + " is not supported");
  }
}

BackupArchiveMetadata read_backup_archive_metadata(const std::string& archive_path, ArchiveReadLimits limits) {
  require_absolute_path(archive_path, "archivePath");
  std::unique_ptr<archive, ArchiveCloser> owner(archive_read_new());
  archive* a = owner.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, archive_path.c_str(), kReadBlock) != ARCHIVE_OK) io_failure(a, "cannot open the archive");

  std::optional<ArchiveBackupManifest> manifest;
  std::optional<BackupConfig> config;
  std::set<std::string> names;
  bool checked_filter = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) io_failure(a, "reading the archive failed");
    if (!checked_filter) {
      // Only the gzip-compressed form is a backup; a bare tar is refused.
      if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
        throw CoreApiError(error::IoError{std::make_error_code(std::errc::invalid_argument),
                                          "not a gzip-compressed archive"});
      }
      checked_filter = true;
    }
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) io_failure(a, "an archive entry has no readable path");
    const std::string name(path);
    names.insert(name);
    if (names.size() > limits.max_entries) {
      throw CoreApiError::invalid_param("invalid backup: more than " + std::to_string(limits.max_entries) + " entries");
    }
    if (name == "config.json") {
      config = parse_entry<BackupConfig>(read_entry_data(a, name, limits.max_json_entry_bytes), name);
    } else if (name == "manifest.json") {
      manifest = parse_entry<ArchiveBackupManifest>(read_entry_data(a, name, limits.max_json_entry_bytes), name);
    }
  }
  if (!manifest) throw CoreApiError::invalid_param("invalid backup: missing manifest.json");
  if (!config) throw CoreApiError::invalid_param("invalid backup: missing config.json");
  return {std::move(*manifest), std::move(*config), std::move(names)};
}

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
    out.bind_mounts.push_back({b.index, std::move(b.host_path), std::move(b.container_path), b.read_only, b.kind,
                               b.included, b.size_bytes, std::move(b.status)});
  }
  return out;
}

}  // namespace tidewharf::core::backup

namespace tidewharf::json {

TIDEWHARF_CORE_BACKUP_ARCHIVE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
