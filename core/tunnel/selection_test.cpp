#include "core/tunnel/selection.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::tunnel {
namespace {

TunnelEntry selection_entry(std::string container_id, std::optional<std::string> name) {
  TunnelEntry entry;
  entry.record.container_id = std::move(container_id);
  entry.record.container_name = std::move(name);
  return entry;
}

TEST(TunnelSelection, PicksOneContainersTunnelsOfOneHostExactly) {
  const std::string id = "0123456789abcdef0123";
  std::map<TunnelKey, TunnelEntry> table;
  table.emplace(TunnelKey{"LOCALHOST", id, "0.0.0.0", 8080}, selection_entry(id, "/web"));
  table.emplace(TunnelKey{"LOCALHOST", id, "0.0.0.0", 443}, selection_entry(id, "/web"));
  table.emplace(TunnelKey{"LOCALHOST", id, "0.0.0.0", 3000}, selection_entry(id, "/web"));
  table.emplace(TunnelKey{"other", id, "0.0.0.0", 80}, selection_entry(id, std::nullopt));
  // The key's container id is not what is compared: the record's is.
  table.emplace(TunnelKey{"LOCALHOST", "stale", "::", 81}, selection_entry("named", "db"));
  table.emplace(TunnelKey{"LOCALHOST", "e", "::", 82}, selection_entry("", std::nullopt));
  struct Case {
    std::string host, reference;
    std::vector<std::uint16_t> ports;
  } cases[] = {
      {"LOCALHOST", id, {443, 3000, 8080}},
      {"LOCALHOST", "/web", {443, 3000, 8080}},
      {"LOCALHOST", "web", {}},
      {"LOCALHOST", id.substr(0, 12), {}},
      {"LOCALHOST", "0123456789ABCDEF0123", {}},
      {"localhost", id, {}},
      {"other", id, {80}},
      {"LOCALHOST", "named", {81}},
      {"LOCALHOST", "db", {81}},
      {"LOCALHOST", "stale", {}},
      {"LOCALHOST", "", {82}},
      {"nobody", id, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> ports;
    for (const TunnelKey& key : select_container_tunnel_keys(table, c.host, c.reference)) {
      EXPECT_EQ(key.host_id, c.host);
      ports.push_back(key.host_port);
    }
    EXPECT_EQ(ports, c.ports) << c.host << " " << c.reference;
  }
  EXPECT_TRUE(select_container_tunnel_keys({}, "LOCALHOST", id).empty());
}

}  // namespace
}  // namespace tidewharf::core::tunnel
