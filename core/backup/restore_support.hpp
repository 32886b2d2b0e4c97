#pragma once

// The pure steps of a restore: the references an image archive names, the
// split of an image reference, and the rewrite of the archived container's
// host configuration and endpoints for the new container.

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ipc_types/backup.hpp"
#include "ipc_types/backup_preview.hpp"
#include "ipc_types/container.hpp"

namespace tidewharf::core::backup {

// RepoTags (but "<none>:<none>") and "sha256:{stem}" of every Config named
// "{stem}.json" in the image archive's own manifest.json. Io for an
// unreadable archive; InvalidParam "invalid image.tar: missing
// manifest.json" or "invalid image.tar manifest.json: {}".
std::set<std::string> read_image_tar_references(const std::filesystem::path& image_tar);

// Repository and tag: split at a ":" after the last "/"; without one the
// tag is "latest" (a registry port is never taken for a tag).
std::pair<std::string, std::string> split_image_reference(const std::string& image);

// The request's mappings as PortBindings; none when no mapping has both ports.
std::optional<nlohmann::json> build_port_bindings(const std::vector<ipc::PortMapping>& mappings);

// Host-path binds and bind mounts, matched to the previews in order, get
// their remap's new host path or are left out; named volumes stay.
// InvalidParam when the previews and the configuration disagree.
nlohmann::json apply_bind_mount_remaps(nlohmann::json host_config, const std::vector<ipc::BindMountPreview>& previews,
                                       std::uint32_t binds_count,
                                       const std::map<std::uint32_t, ipc::BindMountRemap>& remaps_by_index,
                                       const std::set<std::string>& archive_volume_names);

// Drops the driver configuration of volume mounts: an archive could
// otherwise bind a "volume" to any host path, which Overwrite then clears.
void drop_volume_driver_config(nlohmann::json& host_config);

// The archived endpoint settings of one network, read field by field.
nlohmann::json read_endpoint_settings(const nlohmann::json& doc);
// Only Links, Aliases and DriverOpts stay.
void clear_endpoint_addressing(nlohmann::json& settings);

// The first archived endpoint for the create request, the rest to connect
// after, in name order; endpoints on `preexisting` networks lose their
// addressing.
struct RestoreEndpoints {
  std::optional<std::pair<std::string, nlohmann::json>> first;
  std::vector<std::pair<std::string, nlohmann::json>> later;
};
RestoreEndpoints restore_endpoints(const nlohmann::json& container_doc, const std::set<std::string>& preexisting);

// The network create request of an archived network document.
nlohmann::json network_create_body(const std::string& name, const nlohmann::json& doc);

// The create request of the restored container, without its host
// configuration's data mounts decided (the caller passes `host_config`
// rewritten, or none) and without the name.
nlohmann::json container_create_body(const nlohmann::json& container_doc, const std::string& image,
                                     std::optional<nlohmann::json> host_config,
                                     const std::optional<std::pair<std::string, nlohmann::json>>& first_endpoint);

}  // namespace tidewharf::core::backup
