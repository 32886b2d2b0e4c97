#pragma once

// The bind mounts of a container's inspect document, their skip classes,
// the bind mount previews of a backup archive and its published ports. Pure:
// nothing here asks the engine or touches a file.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup/backup_archive.hpp"
#include "core/error/core_api_error.hpp"
#include "ipc_types/backup_preview.hpp"
#include "ipc_types/container.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::backup {

struct BindSpec {
  std::string host_path;
  std::string container_path;
  bool read_only = false;
  friend bool operator==(const BindSpec&, const BindSpec&) = default;
};

// source:destination[:options]; read-only when any comma-separated option
// is exactly "ro". None without a ":".
std::optional<BindSpec> parse_bind_spec(std::string_view spec);

struct BindMountEntry {
  std::string host_path;
  std::string container_path;
  std::uint32_t index = 0;
  bool read_only = false;
  friend bool operator==(const BindMountEntry&, const BindMountEntry&) = default;
};

struct BindMountDiscovery {
  std::vector<BindMountEntry> entries;
  std::uint32_t binds_count = 0;  // the leading entries that came from HostConfig.Binds
};

// HostConfig.Binds, then HostConfig.Mounts of type bind; absolute sources
// only, sources in `excluded` skipped; indices count accepted entries.
BindMountDiscovery collect_bind_mounts_from_inspect(const nlohmann::json& container, const std::set<std::string>& excluded);

// Why a bind mount of that kind is left out: "file-mount", "non-regular",
// "docker-socket", "system-path", "system-config", or none.
std::optional<std::string> classify_bind_mount_source(std::string_view host_path, ipc::BindMountKind kind);

// Included only when selected and a directory; every status set anew
// ("ok", "skipped:file-mount", "skipped:non-regular", "skipped:{class}",
// "skipped:user").
void apply_bind_mount_selection(std::vector<ArchiveBindMountBackupInfo>& mounts, const std::set<std::uint32_t>& selected);

// InvalidParam "Bind mount target must be an absolute path: {}" unless the
// path begins with "/".
void validate_bind_mount_target(std::string_view path);

struct BindMountPreviews {
  std::vector<ipc::BindMountPreview> previews;
  std::uint32_t binds_count = 0;
};

// One preview per bind mount of the archived container, matched to the
// manifest's records by (host path, container path); probes "Not checked yet".
BindMountPreviews build_bind_mount_previews(const nlohmann::json& container, const ArchiveBackupManifest& manifest,
                                            const std::set<std::string>& entry_names);

// The mappings of a port bindings object ({"80/tcp": [{HostIp, HostPort}]}),
// sorted by container port, protocol, host port, host IP.
std::vector<ipc::PortMapping> extract_published_ports(const nlohmann::json& bindings);

// Every PublicPort of the summaries' Ports in a container listing.
std::set<std::uint16_t> published_public_ports(const nlohmann::json& listing);

// The host port of every binding, in binding order, that is among the
// published ports; address and protocol are not compared.
std::vector<std::uint16_t> port_conflicts(const std::vector<ipc::PortMapping>& bindings,
                                          const std::set<std::uint16_t>& published);

// Trimmed, ASCII lower-cased; empty gives "tcp".
std::string normalize_port_protocol(std::string_view text);

// The engine's way of saying a bind mount's source does not exist.
bool is_missing_bind_source_error(const error::CoreApiError& e);

using platform::trim_unicode_space;

}  // namespace tidewharf::core::backup
