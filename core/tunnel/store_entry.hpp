#pragma once

// The entries of the daemon's tunnel table "tunnels.daemon.json" as the
// daemon writes them: declaration order, two-space indent. pid is always a
// number here (a stored tunnel has a process); the legacy "dockerClient"
// key is never written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"
#include "json/utf8_path_codec.hpp"

namespace tidewharf::core::tunnel {

struct PersistedTunnelEntry {
  std::string host_id;
  std::string container_id;
  std::optional<std::string> container_name;
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string url;
  std::uint32_t pid = 0;
  std::string cloudflared_path;  // bytes of a file-system path
  std::string created_at;

  friend bool operator==(const PersistedTunnelEntry&, const PersistedTunnelEntry&) = default;
};

// The whole table: an array with one entry per element, "[]" when empty.
// Throws json::Error ("path contains invalid UTF-8 characters") when an
// entry's cloudflared_path is not UTF-8; nothing is written then.
std::string serialize_tunnel_store_entries(const std::vector<PersistedTunnelEntry>& entries);

}  // namespace tidewharf::core::tunnel

namespace tidewharf::json {

template <>
inline constexpr auto record<core::tunnel::PersistedTunnelEntry> = record_def<core::tunnel::PersistedTunnelEntry>(
    "PersistedTunnelEntry", field("hostId", &core::tunnel::PersistedTunnelEntry::host_id),
    field("containerId", &core::tunnel::PersistedTunnelEntry::container_id),
    field("containerName", &core::tunnel::PersistedTunnelEntry::container_name),
    field("hostIp", &core::tunnel::PersistedTunnelEntry::host_ip),
    field("hostPort", &core::tunnel::PersistedTunnelEntry::host_port),
    field("containerPort", &core::tunnel::PersistedTunnelEntry::container_port),
    field("url", &core::tunnel::PersistedTunnelEntry::url), field("pid", &core::tunnel::PersistedTunnelEntry::pid),
    field("cloudflaredPath", &core::tunnel::PersistedTunnelEntry::cloudflared_path).with<utf8_path_codec>(),
    field("createdAt", &core::tunnel::PersistedTunnelEntry::created_at));

// Compiled once, in store_entry.cpp.
#define TIDEWHARF_CORE_TUNNEL_STORE_ENTRY_RECORDS(X) X(core::tunnel::PersistedTunnelEntry)
TIDEWHARF_CORE_TUNNEL_STORE_ENTRY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
