#pragma once

// The options of a container restore from a backup archive, as the desktop
// program hands them to the backup module. Their keys are snake_case; the
// restore_container method's own parameter record has camelCase records of
// the same names, which are not these.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc::backup {

// What a restore does with an archived volume whose name the engine
// already has.
enum class VolumeConflictStrategy { Overwrite, Skip, Rename };

// One published port of the restored container.
struct PortMapping {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string protocol = "tcp";

  friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

// Where one archived bind mount goes.
struct BindMountRemap {
  std::uint32_t index = 0;
  std::string new_host_path;
  bool restore_data = false;

  friend bool operator==(const BindMountRemap&, const BindMountRemap&) = default;
};

// What a backup takes besides the container: whether it is paused while
// copied, and the indices of the bind mounts whose data goes in.
struct BackupContainerOptions {
  bool pause = false;
  std::vector<std::uint32_t> include_bind_mount_indices;

  friend bool operator==(const BackupContainerOptions&, const BackupContainerOptions&) = default;
};

struct RestoreContainerOptions {
  std::optional<std::string> container_name;
  VolumeConflictStrategy volume_strategy = VolumeConflictStrategy::Overwrite;
  std::optional<std::vector<PortMapping>> port_bindings;
  std::optional<std::vector<BindMountRemap>> bind_mount_remaps;

  friend bool operator==(const RestoreContainerOptions&, const RestoreContainerOptions&) = default;
};

}  // namespace tidewharf::ipc::backup

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<ipc::backup::VolumeConflictStrategy> =
    enum_values<ipc::backup::VolumeConflictStrategy>("VolumeConflictStrategy", "Overwrite", "Skip", "Rename");

template <>
inline constexpr auto record<ipc::backup::PortMapping> = record_def<ipc::backup::PortMapping>(
    "PortMapping", field("host_ip", &ipc::backup::PortMapping::host_ip).defaulted(),
    field("host_port", &ipc::backup::PortMapping::host_port),
    field("container_port", &ipc::backup::PortMapping::container_port),
    field("protocol", &ipc::backup::PortMapping::protocol).defaulted());

template <>
inline constexpr auto record<ipc::backup::BindMountRemap> = record_def<ipc::backup::BindMountRemap>(
    "BindMountRemap", field("index", &ipc::backup::BindMountRemap::index),
    field("new_host_path", &ipc::backup::BindMountRemap::new_host_path),
    field("restore_data", &ipc::backup::BindMountRemap::restore_data));

template <>
inline constexpr auto record<ipc::backup::BackupContainerOptions> = record_def<ipc::backup::BackupContainerOptions>(
    "BackupContainerOptions", field("pause", &ipc::backup::BackupContainerOptions::pause),
    field("include_bind_mount_indices", &ipc::backup::BackupContainerOptions::include_bind_mount_indices).defaulted());

template <>
inline constexpr auto record<ipc::backup::RestoreContainerOptions> = record_def<ipc::backup::RestoreContainerOptions>(
    "RestoreContainerOptions", field("container_name", &ipc::backup::RestoreContainerOptions::container_name),
    field("volume_strategy", &ipc::backup::RestoreContainerOptions::volume_strategy),
    field("port_bindings", &ipc::backup::RestoreContainerOptions::port_bindings),
    field("bind_mount_remaps", &ipc::backup::RestoreContainerOptions::bind_mount_remaps).defaulted());

// Compiled once, in restore_options.cpp.
#define TIDEWHARF_IPC_TYPES_RESTORE_OPTIONS_RECORDS(X) \
  X(ipc::backup::PortMapping) \
  X(ipc::backup::BindMountRemap) \
  X(ipc::backup::BackupContainerOptions) \
  X(ipc::backup::RestoreContainerOptions)
TIDEWHARF_IPC_TYPES_RESTORE_OPTIONS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
