#include "core/tunnel/store_entry.hpp"

#include <gtest/gtest.h>

#include "json/error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::tunnel {
namespace {

PersistedTunnelEntry entry(std::optional<std::string> name, std::string path) {
  return {"LOCALHOST", "c1", std::move(name), "127.0.0.1", 8080, 80, "https://a.trycloudflare.com", 4242,
          std::move(path), "2026-01-01T00:00:00Z"};
}

TEST(TunnelStoreEntries, AreWrittenIndentedInDeclaredOrder) {
  EXPECT_EQ(serialize_tunnel_store_entries({}), "[]");
  const auto one = entry(std::nullopt, "/data/bin/cloudflared");
  auto two = entry("web", "/data/bin/cloudflared");
  two.pid = 0;
  const std::string text = serialize_tunnel_store_entries({one, two});
  EXPECT_EQ(text, R"([
  {
    "hostId": "LOCALHOST",
    "containerId": "c1",
    "containerName": null,
    "hostIp": "127.0.0.1",
    "hostPort": 8080,
    "containerPort": 80,
    "url": "https://a.trycloudflare.com",
    "pid": 4242,
    "cloudflaredPath": "/data/bin/cloudflared",
    "createdAt": "2026-01-01T00:00:00Z"
  },
  {
    "hostId": "LOCALHOST",
    "containerId": "c1",
    "containerName": "web",
    "hostIp": "127.0.0.1",
    "hostPort": 8080,
    "containerPort": 80,
    "url": "https://a.trycloudflare.com",
    "pid": 0,
    "cloudflaredPath": "/data/bin/cloudflared",
    "createdAt": "2026-01-01T00:00:00Z"
  }
])");
  // The table reads back to the entries written.
  EXPECT_EQ(json::read_text<std::vector<PersistedTunnelEntry>>(text), (std::vector{one, two}));
}

TEST(TunnelStoreEntries, APathThatIsNotUtf8FailsTheWholeTable) {
  try {
    serialize_tunnel_store_entries({entry(std::nullopt, "/ok"), entry(std::nullopt, "/bad\xff/cloudflared")});
    FAIL() << "the table was written";
  } catch (const json::Error& e) {
    EXPECT_STREQ(e.what(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace tidewharf::core::tunnel
