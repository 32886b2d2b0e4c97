#pragma once

// Picking one container's tunnels of one host out of a tunnel table.

#include <map>
#include <string_view>
#include <vector>

#include "core/tunnel/manager.hpp"

namespace tidewharf::core::tunnel {

// Whether the record's container id, or its container name, is `reference`.
bool record_names_container(const PersistedTunnelEntry& record, std::string_view reference);

// Copies of the keys whose host id is `host_id` and whose record names the
// container by id or by name, both compared byte for byte (no trimming, no
// case folding, no "/" added or removed, no short ids), in table order. The
// caller holds the table's lock while it runs.
std::vector<TunnelKey> select_container_tunnel_keys(const std::map<TunnelKey, TunnelEntry>& table,
                                                    std::string_view host_id, std::string_view reference);

}  // namespace tidewharf::core::tunnel
