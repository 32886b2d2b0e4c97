#pragma once

// The tunnel store file: the live tunnels of one process, rewritten whole
// after every change of the table so that a later start can take back the
// children that outlived an abnormal end. A write of an empty table deletes
// the file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/host_resolver/docker_client.hpp"
#include "core/tunnel/store_entry.hpp"

namespace tidewharf::core::tunnel {

// An element as read: hostId and createdAt may be missing, and files of
// older versions name the engine connection instead of the host.
struct RawTunnelStoreEntry {
  std::optional<std::string> host_id;
  std::string container_id;
  std::optional<std::string> container_name;
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string url;
  std::uint32_t pid = 0;
  std::string cloudflared_path;
  std::optional<std::string> created_at;
  std::optional<host_resolver::DockerClient> docker_client;
};

// The host id: hostId, else the connection key of dockerClient, else
// "LOCALHOST"; a missing createdAt becomes "".
PersistedTunnelEntry stored_entry_from_raw(RawTunnelStoreEntry raw);

// The store path's folder, "." + its file name + ".tmp".
std::filesystem::path temp_store_path(const std::filesystem::path& store_path);

// Writes the records (already in order) to the store path through its
// temporary file, which is flushed and renamed over the store file, so the
// store file is always either the old table or the new one. No records:
// the file is deleted. Throws CoreApiError Io, or Other "write tunnel
// persistence: ..." when a record cannot be written.
void write_tunnel_store(const std::filesystem::path& store_path, const std::vector<PersistedTunnelEntry>& records);

// The records of the store file in file order; none when the file is
// missing or blank. Throws CoreApiError Io when it cannot be read, Other
// "read tunnel persistence: ..." when it does not read as the format.
std::vector<PersistedTunnelEntry> load_persisted_entries(const std::filesystem::path& store_path);

namespace detail {
// Called after the temporary file is complete and before its rename; tests
// use it to look at the disk at the moment a crash would do most harm.
extern void (*before_store_rename_hook)(const std::filesystem::path& store_path);
}  // namespace detail

}  // namespace tidewharf::core::tunnel

namespace tidewharf::json {

template <>
inline constexpr auto record<core::tunnel::RawTunnelStoreEntry> = record_def<core::tunnel::RawTunnelStoreEntry>(
    "RawTunnelStoreEntry", field("hostId", &core::tunnel::RawTunnelStoreEntry::host_id),
    field("containerId", &core::tunnel::RawTunnelStoreEntry::container_id),
    field("containerName", &core::tunnel::RawTunnelStoreEntry::container_name),
    field("hostIp", &core::tunnel::RawTunnelStoreEntry::host_ip),
    field("hostPort", &core::tunnel::RawTunnelStoreEntry::host_port),
    field("containerPort", &core::tunnel::RawTunnelStoreEntry::container_port),
    field("url", &core::tunnel::RawTunnelStoreEntry::url), field("pid", &core::tunnel::RawTunnelStoreEntry::pid),
    field("cloudflaredPath", &core::tunnel::RawTunnelStoreEntry::cloudflared_path),
    field("createdAt", &core::tunnel::RawTunnelStoreEntry::created_at),
    field("dockerClient", &core::tunnel::RawTunnelStoreEntry::docker_client));

// Compiled once, in store.cpp.
#define TIDEWHARF_CORE_TUNNEL_STORE_RECORDS(X) X(core::tunnel::RawTunnelStoreEntry)
TIDEWHARF_CORE_TUNNEL_STORE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
