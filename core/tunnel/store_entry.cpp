#include "core/tunnel/store_entry.hpp"

#include "json/writer.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_TUNNEL_STORE_ENTRY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::tunnel {

std::string serialize_tunnel_store_entries(const std::vector<PersistedTunnelEntry>& entries) {
  return json::write_pretty(json::to_ordered(entries));
}

}  // namespace tidewharf::core::tunnel
