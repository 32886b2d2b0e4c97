#include "core/tunnel/selection.hpp"

namespace tidewharf::core::tunnel {

bool record_names_container(const PersistedTunnelEntry& record, std::string_view reference) {
  return record.container_id == reference || (record.container_name && *record.container_name == reference);
}

std::vector<TunnelKey> select_container_tunnel_keys(const std::map<TunnelKey, TunnelEntry>& table,
                                                    std::string_view host_id, std::string_view reference) {
  std::vector<TunnelKey> keys;
  for (const auto& [key, entry] : table) {
    if (key.host_id != host_id) continue;
    if (record_names_container(entry.record, reference)) keys.push_back(key);
  }
  return keys;
}

}  // namespace tidewharf::core::tunnel
