/*
 * Pairs plain value structs with compile-time tables that tie their members to JSON keys. Two
 * trees are built from them: BackupTargets lists what a backup could take, while BackupPreview
 * wraps the BackupManifest and adds what a restore would run into, with a ProbedPath for each bind
 * mount. A new member needs a line in the struct and a field() line in its table; the defaulted
 * comparison picks it up by itself, the JSON form does not. The macros at the end hand the same
 * types to the shared template instantiation.
 */
#pragma once

// What a backup of a container would take, and what a restore of a backup
// archive would meet on an engine: the RPC forms (camelCase keys), every
// field always written.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ipc_types/container.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The order must match the strings given to enum_values below, which names no enumerators and so
// pairs them by position.
enum class BindMountKind { Directory, File, Other };

// Payload of the one probe state that carries data; its reason is written beside the tag, in the
// same JSON object.
struct TargetProbeUnknown {
  std::string reason;
  friend bool operator==(const TargetProbeUnknown&, const TargetProbeUnknown&) = default;
};

// The state of a host path as a restore target: missing, empty, non_empty,
// or unknown with the reason.
struct TargetProbe {
  // The index is the state: 0 missing, 1 empty, 2 non_empty, 3 unknown. Three alternatives share
  // the type monostate, so std::get or std::holds_alternative by that type would not compile; use
  // index(). A default-constructed probe has index 0 and therefore says missing.
  std::variant<std::monostate, std::monostate, std::monostate, TargetProbeUnknown> value;

  // Built by index because monostate alone cannot say which of the three states is meant.
  // Comparison looks at the index first, so missing() and empty() differ although both hold a
  // monostate.
  static TargetProbe missing() { return {decltype(value)(std::in_place_index<0>)}; }
  static TargetProbe empty() { return {decltype(value)(std::in_place_index<1>)}; }
  static TargetProbe non_empty() { return {decltype(value)(std::in_place_index<2>)}; }
  // Takes the reason by value and moves it into the payload. For example, unknown("denied") is
  // written as {"result":"unknown","reason":"denied"}.
  static TargetProbe unknown(std::string reason) {
    return {decltype(value)(std::in_place_index<3>, TargetProbeUnknown{std::move(reason)})};
  }
  friend bool operator==(const TargetProbe&, const TargetProbe&) = default;
};

// The member key and the probe's tag are both "result", so the JSON nests:
// {"path":"/srv","result":{"result":"missing"}}.
struct ProbedPath {
  std::string path;
  TargetProbe result;
  friend bool operator==(const ProbedPath&, const ProbedPath&) = default;
};

// Used by both BackupManifest and BackupTargets, so a changed key here changes the JSON of both.
struct VolumeBackupInfo {
  std::string name;
  std::string status;
  std::uint64_t size_bytes = 0;
  friend bool operator==(const VolumeBackupInfo&, const VolumeBackupInfo&) = default;
};

// The manifest's entry for a bind mount. Its status is a plain string and must be present when
// read, unlike the optional status of BindMountTarget.
struct BindMountBackupInfo {
  std::uint32_t index = 0;
  std::string host_path;
  std::string container_path;
  bool read_only = false;
  BindMountKind kind = BindMountKind::Directory;
  bool included = false;
  std::uint64_t size_bytes = 0;
  std::string status;
  friend bool operator==(const BindMountBackupInfo&, const BindMountBackupInfo&) = default;
};

// The initialisers below only give fresh C++ objects defined values. They do not make a key
// optional in JSON: an absent non-optional member is a missing field error, as the tests show for
// pause in BackupContainerParams.
struct BackupManifest {
  std::uint32_t version = 0;
  std::string tidewharf_version;
  // Held as text; nothing here parses it or checks its format.
  std::string created_at;
  std::string container_name;
  std::string container_id;
  std::string image;
  bool paused_during_backup = false;
  std::vector<VolumeBackupInfo> volumes;
  std::vector<BindMountBackupInfo> bind_mounts;
  friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

// Carries has_data and a target probe where the manifest's entry has included and status.
struct BindMountPreview {
  std::uint32_t index = 0;
  std::string original_host_path;
  std::string container_path;
  bool read_only = false;
  BindMountKind kind = BindMountKind::Directory;
  bool has_data = false;
  std::uint64_t size_bytes = 0;
  // Left at its default this reads as an empty path that is missing, so fill it in before the
  // preview is sent.
  ProbedPath target_probe;
  friend bool operator==(const BindMountPreview&, const BindMountPreview&) = default;
};

struct NetworkMismatchWarning {
  std::string name;
  std::vector<std::string> mismatched_fields;
  friend bool operator==(const NetworkMismatchWarning&, const NetworkMismatchWarning&) = default;
};

// Holds two bind mount lists of different types: manifest.bind_mounts as recorded in the backup,
// and bind_mounts with the findings about the restore targets.
struct BackupPreview {
  BackupManifest manifest;
  std::vector<BindMountPreview> bind_mounts;
  // A value of its own; nothing here ties it to the size of bind_mounts.
  std::uint32_t bind_mounts_binds_count = 0;
  std::vector<NetworkMismatchWarning> network_warnings;
  bool container_name_conflict = false;
  std::string suggested_name;
  std::vector<std::string> volume_conflicts;
  std::vector<PortMapping> port_bindings;
  // Sixteen bits cover the port range up to 65535; a larger number in JSON is refused when read.
  std::vector<std::uint16_t> port_conflicts;
  friend bool operator==(const BackupPreview&, const BackupPreview&) = default;
};

// One bind mount a backup of the container could take; `status` is none
// for an included mount, else "skipped:" and the reason.
struct BindMountTarget {
  std::uint32_t index = 0;
  std::string host_path;
  std::string container_path;
  bool read_only = false;
  // Starts as Other, while the manifest and preview entries start as Directory, so a default-built
  // target does not claim to be a directory.
  BindMountKind kind = BindMountKind::Other;
  bool included = false;
  std::uint64_t size_bytes = 0;
  // None is written as null, because the key stays in the output; when read, an absent key and
  // null both give none.
  std::optional<std::string> status;
  friend bool operator==(const BindMountTarget&, const BindMountTarget&) = default;
};

struct BackupTargets {
  std::vector<VolumeBackupInfo> volumes;
  std::vector<BindMountTarget> bind_mounts;
  friend bool operator==(const BackupTargets&, const BackupTargets&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// These strings are matched with exact case, so "Directory" would not be read.
template <>
inline constexpr auto enumeration<ipc::BindMountKind> =
    enum_values<ipc::BindMountKind>("BindMountKind", "directory", "file", "other");

template <>
inline constexpr auto record<ipc::TargetProbeUnknown> =
    record_def<ipc::TargetProbeUnknown>("TargetProbeUnknown", field("reason", &ipc::TargetProbeUnknown::reason));

// Tags pair with the variant's alternatives by position, so a state added to one list must be
// added at the same place in the other. The tag non_empty keeps its underscore although the member
// keys are camelCase.
template <>
inline constexpr auto enumeration<ipc::TargetProbe> =
    internally_tagged("TargetProbe", "result", &ipc::TargetProbe::value, "missing", "empty", "non_empty", "unknown");

template <>
inline constexpr auto record<ipc::ProbedPath> = record_def<ipc::ProbedPath>(
    "ProbedPath", field("path", &ipc::ProbedPath::path), field("result", &ipc::ProbedPath::result));

template <>
inline constexpr auto record<ipc::VolumeBackupInfo> = record_def<ipc::VolumeBackupInfo>(
    "VolumeBackupInfo", field("name", &ipc::VolumeBackupInfo::name), field("status", &ipc::VolumeBackupInfo::status),
    field("sizeBytes", &ipc::VolumeBackupInfo::size_bytes));

template <>
inline constexpr auto record<ipc::BindMountBackupInfo> = record_def<ipc::BindMountBackupInfo>(
    "BindMountBackupInfo", field("index", &ipc::BindMountBackupInfo::index),
    field("hostPath", &ipc::BindMountBackupInfo::host_path),
    field("containerPath", &ipc::BindMountBackupInfo::container_path),
    field("readOnly", &ipc::BindMountBackupInfo::read_only), field("kind", &ipc::BindMountBackupInfo::kind),
    field("included", &ipc::BindMountBackupInfo::included), field("sizeBytes", &ipc::BindMountBackupInfo::size_bytes),
    field("status", &ipc::BindMountBackupInfo::status));

template <>
inline constexpr auto record<ipc::BackupManifest> = record_def<ipc::BackupManifest>(
    "BackupManifest", field("version", &ipc::BackupManifest::version),
    field("tidewharfVersion", &ipc::BackupManifest::tidewharf_version),
    field("createdAt", &ipc::BackupManifest::created_at), field("containerName", &ipc::BackupManifest::container_name),
    field("containerId", &ipc::BackupManifest::container_id), field("image", &ipc::BackupManifest::image),
    field("pausedDuringBackup", &ipc::BackupManifest::paused_during_backup),
    field("volumes", &ipc::BackupManifest::volumes), field("bindMounts", &ipc::BackupManifest::bind_mounts));

template <>
inline constexpr auto record<ipc::BindMountPreview> = record_def<ipc::BindMountPreview>(
    "BindMountPreview", field("index", &ipc::BindMountPreview::index),
    field("originalHostPath", &ipc::BindMountPreview::original_host_path),
    field("containerPath", &ipc::BindMountPreview::container_path),
    field("readOnly", &ipc::BindMountPreview::read_only), field("kind", &ipc::BindMountPreview::kind),
    field("hasData", &ipc::BindMountPreview::has_data), field("sizeBytes", &ipc::BindMountPreview::size_bytes),
    field("targetProbe", &ipc::BindMountPreview::target_probe));

template <>
inline constexpr auto record<ipc::NetworkMismatchWarning> = record_def<ipc::NetworkMismatchWarning>(
    "NetworkMismatchWarning", field("name", &ipc::NetworkMismatchWarning::name),
    field("mismatchedFields", &ipc::NetworkMismatchWarning::mismatched_fields));

// The order of the field() lines is the order of the written keys, and also the order of elements
// when a record is read from a JSON array. Moving a line changes both.
template <>
inline constexpr auto record<ipc::BackupPreview> = record_def<ipc::BackupPreview>(
    "BackupPreview", field("manifest", &ipc::BackupPreview::manifest),
    field("bindMounts", &ipc::BackupPreview::bind_mounts),
    field("bindMountsBindsCount", &ipc::BackupPreview::bind_mounts_binds_count),
    field("networkWarnings", &ipc::BackupPreview::network_warnings),
    field("containerNameConflict", &ipc::BackupPreview::container_name_conflict),
    field("suggestedName", &ipc::BackupPreview::suggested_name),
    field("volumeConflicts", &ipc::BackupPreview::volume_conflicts),
    field("portBindings", &ipc::BackupPreview::port_bindings),
    field("portConflicts", &ipc::BackupPreview::port_conflicts));

template <>
inline constexpr auto record<ipc::BindMountTarget> = record_def<ipc::BindMountTarget>(
    "BindMountTarget", field("index", &ipc::BindMountTarget::index), field("hostPath", &ipc::BindMountTarget::host_path),
    field("containerPath", &ipc::BindMountTarget::container_path), field("readOnly", &ipc::BindMountTarget::read_only),
    field("kind", &ipc::BindMountTarget::kind), field("included", &ipc::BindMountTarget::included),
    field("sizeBytes", &ipc::BindMountTarget::size_bytes), field("status", &ipc::BindMountTarget::status));

template <>
inline constexpr auto record<ipc::BackupTargets> = record_def<ipc::BackupTargets>(
    "BackupTargets", field("volumes", &ipc::BackupTargets::volumes), field("bindMounts", &ipc::BackupTargets::bind_mounts));

// Compiled once, in backup_preview.cpp.
#define TIDEWHARF_IPC_TYPES_BACKUP_PREVIEW_RECORDS(X) \
  X(ipc::TargetProbeUnknown) \
  X(ipc::ProbedPath) \
  X(ipc::VolumeBackupInfo) \
  X(ipc::BindMountBackupInfo) \
  X(ipc::BackupManifest) \
  X(ipc::BindMountPreview) \
  X(ipc::NetworkMismatchWarning) \
  X(ipc::BackupPreview) \
  X(ipc::BindMountTarget) \
  X(ipc::BackupTargets)
// TargetProbe belongs here because it is a tagged variant. The plain enum BindMountKind stands in
// neither list.
#define TIDEWHARF_IPC_TYPES_BACKUP_PREVIEW_VARIANTS(X) \
  X(ipc::TargetProbe)
// Placed after the tables because a specialisation must be declared before anything instantiates
// it. The .cpp expands the same two lists with the instantiating macros, so a type left out of a
// list is left out on both sides.
TIDEWHARF_IPC_TYPES_BACKUP_PREVIEW_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_BACKUP_PREVIEW_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
