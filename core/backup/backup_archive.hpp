#pragma once

// What a container backup archive (a gzip-compressed tar) says about itself:
// its manifest, the container configuration it carries and the names of its
// entries. The archive comes from outside: nothing is extracted, entries are
// only named and the two JSON documents read, each within a size bound.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ipc_types/backup_preview.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::backup {

struct ArchiveVolumeBackupInfo {
  std::string name;
  std::string status;
  std::uint64_t size_bytes = 0;
};

struct ArchiveBindMountBackupInfo {
  std::uint32_t index = 0;
  std::string host_path;
  std::string container_path;
  bool read_only = false;
  ipc::BindMountKind kind = ipc::BindMountKind::Other;
  bool included = false;
  std::uint64_t size_bytes = 0;
  std::string status;
};

struct ArchiveBackupManifest {
  std::uint32_t version = 0;
  std::string tidewharf_version;
  std::string created_at;
  std::string container_name;
  std::string container_id;
  std::string image;
  bool paused_during_backup = false;
  std::vector<ArchiveVolumeBackupInfo> volumes;
  std::vector<ArchiveBindMountBackupInfo> bind_mounts;
};

struct BackupConfig {
  nlohmann::json container;
  std::map<std::string, nlohmann::json> networks;
};

struct BackupArchiveMetadata {
  ArchiveBackupManifest manifest;
  BackupConfig config;
  std::set<std::string> entry_names;
};

// Bounds on what an archive may make the reader hold.
struct ArchiveReadLimits {
  std::uint64_t max_json_entry_bytes = 32u * 1024 * 1024;
  std::size_t max_entries = 1'000'000;
};

// The format this program writes and the newest it reads.
inline constexpr std::uint32_t kBackupFormatVersion = 2;

// The two JSON records of an archive, pretty-printed in member order.
std::string serialize_archive_backup_manifest(const ArchiveBackupManifest& manifest);
std::string serialize_backup_config(const BackupConfig& config);

// Throws CoreApiError InvalidParam "{field} must be an absolute path".
void require_absolute_path(std::string_view path, std::string_view field);

// Throws CoreApiError: InvalidParam for a relative path, an unreadable or
// missing manifest.json / config.json, or an archive beyond the limits; Io
// for the file, the decompressor and the tar reader.
BackupArchiveMetadata read_backup_archive_metadata(const std::string& archive_path, ArchiveReadLimits limits = {});

// Refuses a format newer than this program reads (InvalidParam).
void require_supported_backup_version(std::uint32_t version);

ipc::BackupManifest archive_manifest_into_backup_manifest(ArchiveBackupManifest manifest);

}  // namespace tidewharf::core::backup

namespace tidewharf::json {

namespace core_backup = core::backup;

template <>
inline constexpr auto record<core_backup::ArchiveVolumeBackupInfo> = record_def<core_backup::ArchiveVolumeBackupInfo>(
    "ArchiveVolumeBackupInfo", field("name", &core_backup::ArchiveVolumeBackupInfo::name),
    field("status", &core_backup::ArchiveVolumeBackupInfo::status),
    field("size_bytes", &core_backup::ArchiveVolumeBackupInfo::size_bytes));

template <>
inline constexpr auto record<core_backup::ArchiveBindMountBackupInfo> =
    record_def<core_backup::ArchiveBindMountBackupInfo>(
        "ArchiveBindMountBackupInfo", field("index", &core_backup::ArchiveBindMountBackupInfo::index),
        field("host_path", &core_backup::ArchiveBindMountBackupInfo::host_path),
        field("container_path", &core_backup::ArchiveBindMountBackupInfo::container_path),
        field("read_only", &core_backup::ArchiveBindMountBackupInfo::read_only),
        field("kind", &core_backup::ArchiveBindMountBackupInfo::kind),
        field("included", &core_backup::ArchiveBindMountBackupInfo::included),
        field("size_bytes", &core_backup::ArchiveBindMountBackupInfo::size_bytes),
        field("status", &core_backup::ArchiveBindMountBackupInfo::status));

template <>
inline constexpr auto record<core_backup::ArchiveBackupManifest> = record_def<core_backup::ArchiveBackupManifest>(
    "ArchiveBackupManifest", field("version", &core_backup::ArchiveBackupManifest::version),
    field("tidewharf_version", &core_backup::ArchiveBackupManifest::tidewharf_version),
    field("created_at", &core_backup::ArchiveBackupManifest::created_at),
    field("container_name", &core_backup::ArchiveBackupManifest::container_name),
    field("container_id", &core_backup::ArchiveBackupManifest::container_id),
    field("image", &core_backup::ArchiveBackupManifest::image),
    field("paused_during_backup", &core_backup::ArchiveBackupManifest::paused_during_backup),
    field("volumes", &core_backup::ArchiveBackupManifest::volumes),
    field("bind_mounts", &core_backup::ArchiveBackupManifest::bind_mounts).defaulted());

template <>
inline constexpr auto record<core_backup::BackupConfig> = record_def<core_backup::BackupConfig>(
    "BackupConfig", field("container", &core_backup::BackupConfig::container),
    field("networks", &core_backup::BackupConfig::networks));

// Compiled once, in backup_archive.cpp.
#define TIDEWHARF_CORE_BACKUP_ARCHIVE_RECORDS(X) \
  X(core_backup::ArchiveVolumeBackupInfo) \
  X(core_backup::ArchiveBindMountBackupInfo) \
  X(core_backup::ArchiveBackupManifest) \
  X(core_backup::BackupConfig)
TIDEWHARF_CORE_BACKUP_ARCHIVE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
