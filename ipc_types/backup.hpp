#pragma once

// The records of the backup_container and restore_container methods: their
// camelCase parameters and the progress items both streams deliver. (The
// snake_case options the backup module itself takes are restore_options.hpp.)

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ipc_types/container.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// What a restore does with an archived volume whose name the engine already has.
enum class VolumeConflictStrategy { Overwrite, Skip, Rename };

// Where one archived bind mount goes, and whether its data comes back.
struct BindMountRemap {
  std::uint32_t index = 0;
  std::string new_host_path;
  bool restore_data = false;

  friend bool operator==(const BindMountRemap&, const BindMountRemap&) = default;
};

// include_bind_mount_indices names the container's bind mounts (as the
// backup targets inspection numbers them) whose data goes into the archive.
struct BackupContainerParams {
  std::string container_id;
  std::string output_path;
  bool pause = false;
  std::vector<std::uint32_t> include_bind_mount_indices;
  bool overwrite_output = false;

  friend bool operator==(const BackupContainerParams&, const BackupContainerParams&) = default;
};

// container_name none keeps the archived name; port_bindings none publishes
// no port (the archived bindings may clash on another engine).
struct RestoreContainerParams {
  std::string archive_path;
  std::optional<std::string> container_name;
  VolumeConflictStrategy volume_strategy = VolumeConflictStrategy::Overwrite;
  std::optional<std::vector<PortMapping>> port_bindings;
  std::vector<BindMountRemap> bind_mount_remaps;

  friend bool operator==(const RestoreContainerParams&, const RestoreContainerParams&) = default;
};

// Step `current` of `total` of a backup or restore, by name.
struct BackupStage {
  std::string name;
  std::uint32_t current = 0;
  std::uint32_t total = 0;

  friend bool operator==(const BackupStage&, const BackupStage&) = default;
};

struct BackupBytesWritten {
  std::uint64_t bytes = 0;

  friend bool operator==(const BackupBytesWritten&, const BackupBytesWritten&) = default;
};

struct BackupCompleted {
  std::string path;
  std::uint64_t size = 0;

  friend bool operator==(const BackupCompleted&, const BackupCompleted&) = default;
};

struct RestoreCompleted {
  std::string container_id;

  friend bool operator==(const RestoreCompleted&, const RestoreCompleted&) = default;
};

// One item of a backup or restore stream, tagged by "type".
struct ContainerBackupProgress {
  std::variant<BackupStage, BackupBytesWritten, BackupCompleted, RestoreCompleted> value;

  friend bool operator==(const ContainerBackupProgress&, const ContainerBackupProgress&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<ipc::VolumeConflictStrategy> =
    enum_values<ipc::VolumeConflictStrategy>("VolumeConflictStrategy", "overwrite", "skip", "rename");

template <>
inline constexpr auto record<ipc::BindMountRemap> = record_def<ipc::BindMountRemap>(
    "BindMountRemap", field("index", &ipc::BindMountRemap::index),
    field("newHostPath", &ipc::BindMountRemap::new_host_path),
    field("restoreData", &ipc::BindMountRemap::restore_data));

template <>
inline constexpr auto record<ipc::BackupContainerParams> = record_def<ipc::BackupContainerParams>(
    "BackupContainerParams", field("containerId", &ipc::BackupContainerParams::container_id),
    field("outputPath", &ipc::BackupContainerParams::output_path), field("pause", &ipc::BackupContainerParams::pause),
    field("includeBindMountIndices", &ipc::BackupContainerParams::include_bind_mount_indices),
    field("overwriteOutput", &ipc::BackupContainerParams::overwrite_output));

template <>
inline constexpr auto record<ipc::RestoreContainerParams> = record_def<ipc::RestoreContainerParams>(
    "RestoreContainerParams", field("archivePath", &ipc::RestoreContainerParams::archive_path),
    field("containerName", &ipc::RestoreContainerParams::container_name),
    field("volumeStrategy", &ipc::RestoreContainerParams::volume_strategy),
    field("portBindings", &ipc::RestoreContainerParams::port_bindings),
    field("bindMountRemaps", &ipc::RestoreContainerParams::bind_mount_remaps));

template <>
inline constexpr auto record<ipc::BackupStage> = record_def<ipc::BackupStage>(
    "BackupStage", field("name", &ipc::BackupStage::name), field("current", &ipc::BackupStage::current),
    field("total", &ipc::BackupStage::total));

template <>
inline constexpr auto record<ipc::BackupBytesWritten> =
    record_def<ipc::BackupBytesWritten>("BackupBytesWritten", field("bytes", &ipc::BackupBytesWritten::bytes));

template <>
inline constexpr auto record<ipc::BackupCompleted> = record_def<ipc::BackupCompleted>(
    "BackupCompleted", field("path", &ipc::BackupCompleted::path), field("size", &ipc::BackupCompleted::size));

template <>
inline constexpr auto record<ipc::RestoreCompleted> = record_def<ipc::RestoreCompleted>(
    "RestoreCompleted", field("containerId", &ipc::RestoreCompleted::container_id).alias("container_id"));

template <>
inline constexpr auto enumeration<ipc::ContainerBackupProgress> =
    internally_tagged("ContainerBackupProgress", "type", &ipc::ContainerBackupProgress::value, "stage", "bytesWritten",
                      "backupCompleted", "restoreCompleted");

// Compiled once, in backup.cpp.
#define TIDEWHARF_IPC_TYPES_BACKUP_RECORDS(X) \
  X(ipc::BindMountRemap) \
  X(ipc::BackupContainerParams) \
  X(ipc::RestoreContainerParams) \
  X(ipc::BackupStage) \
  X(ipc::BackupBytesWritten) \
  X(ipc::BackupCompleted) \
  X(ipc::RestoreCompleted)
#define TIDEWHARF_IPC_TYPES_BACKUP_VARIANTS(X) \
  X(ipc::ContainerBackupProgress)
TIDEWHARF_IPC_TYPES_BACKUP_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_BACKUP_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
