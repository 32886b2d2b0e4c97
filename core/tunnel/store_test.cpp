#include "core/tunnel/store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/error/core_api_error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::tunnel {
namespace {

namespace fs = std::filesystem;

PersistedTunnelEntry record(std::string container, std::uint16_t port, std::optional<std::string> name = std::nullopt) {
  return {"LOCALHOST", std::move(container), std::move(name), "127.0.0.1", port, 80, "https://a.trycloudflare.com",
          4242, "/data/bin/cloudflared", "2026-01-01T00:00:00+00:00"};
}

void spit(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_failure(const fs::path& path) {
  try {
    load_persisted_entries(path);
  } catch (const error::CoreApiError& e) {
    return e.what();
  }
  return "read";
}

TEST(TunnelStore, WriteReplacesTheFileInOneStepAndEmptyDeletes) {
  testing::TempDir dir;
  const fs::path store = dir / "sub" / "tunnels.daemon.json";
  EXPECT_EQ(temp_store_path(store), dir / "sub" / ".tunnels.daemon.json.tmp");
  write_tunnel_store(store, {});
  EXPECT_FALSE(fs::exists(dir / "sub"));  // nothing made for an empty table
  // A temporary left by an earlier failed write is reused.
  fs::create_directories(dir / "sub");
  spit(temp_store_path(store), "stale stale stale stale stale stale stale stale stale stale stale stale");
  write_tunnel_store(store, {record("c1", 8080)});
  EXPECT_FALSE(fs::exists(temp_store_path(store)));
  const std::string text = testing::read_file(store);
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"hostId\": \"LOCALHOST\",")) << text;
  EXPECT_TRUE(text.ends_with("\n  }\n]")) << text;
  EXPECT_NE(text.find("\"containerName\": null"), std::string::npos);
  EXPECT_EQ(load_persisted_entries(store), std::vector{record("c1", 8080)});
  // At the last moment before the new file takes its place, the old one is
  // still there whole: a crash then leaves the old table, never no table.
  static std::string seen_before_rename;
  detail::before_store_rename_hook = [](const fs::path& path) { seen_before_rename = testing::read_file(path); };
  write_tunnel_store(store, {record("c1", 80, "web"), record("c2", 8080)});
  detail::before_store_rename_hook = nullptr;
  EXPECT_EQ(seen_before_rename, text);
  EXPECT_EQ(load_persisted_entries(store), (std::vector{record("c1", 80, "web"), record("c2", 8080)}));
  write_tunnel_store(store, {});
  EXPECT_FALSE(fs::exists(store));
}

TEST(TunnelStore, AFailedRenameLeavesTheOldFile) {
  testing::TempDir dir;
  const fs::path store = dir / "tunnels.daemon.json";
  write_tunnel_store(store, {record("c1", 8080)});
  // A folder where the temporary goes makes the write fail before the
  // rename: the store file is untouched.
  fs::create_directories(temp_store_path(store));
  EXPECT_THROW(write_tunnel_store(store, {record("c2", 8080)}), error::CoreApiError);
  EXPECT_EQ(load_persisted_entries(store), std::vector{record("c1", 8080)});
}

TEST(TunnelStore, ReadingRules) {
  testing::TempDir dir;
  const fs::path store = dir / "tunnels.json";
  EXPECT_TRUE(load_persisted_entries(store).empty());
  spit(store, " \n\t ");
  EXPECT_TRUE(load_persisted_entries(store).empty());

  const std::string base =
      R"("containerId":"c1","hostIp":"127.0.0.1","hostPort":8080,"containerPort":80,"pid":7,"cloudflaredPath":"/b/cloudflared")";
  struct Case {
    std::string element;
    std::string host_id;  // empty: the file fails
    std::string created_at;
  };
  const std::vector<Case> cases = {
      {"{" + base + R"(,"url":"u","hostId":"h1","createdAt":"t","extra":[1,2],"extra":3})", "h1", "t"},
      {"{" + base + R"(,"url":"u","HostId":"ignored"})", "LOCALHOST", ""},
      {"{" + base + R"(,"url":"u","hostId":null,"createdAt":null,"dockerClient":null})", "LOCALHOST", ""},
      {"{" + base + R"(,"url":"u","dockerClient":{"Tcp":["t1","tcp://127.0.0.1:2375"]}})", "", ""},
      {"{" + base + R"(,"url":"u","url":"v"})", "", ""},
      {"{" + base + "}", "", ""},
      {R"({"containerId":"c1","hostIp":"","hostPort":70000,"containerPort":80,"pid":7,"cloudflaredPath":"p","url":"u"})",
       "", ""},
      {R"({"containerId":"c1","hostIp":"","hostPort":1,"containerPort":80,"pid":-1,"cloudflaredPath":"p","url":"u"})",
       "", ""},
  };
  for (const Case& c : cases) {
    spit(store, "[" + c.element + "]");
    if (c.element.find("dockerClient\":{") != std::string::npos) {
      const auto records = load_persisted_entries(store);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_NE(records[0].host_id, "LOCALHOST");  // the connection's key
      EXPECT_FALSE(records[0].host_id.empty());
      continue;
    }
    if (c.host_id.empty()) {
      EXPECT_TRUE(read_failure(store).starts_with("read tunnel persistence: ")) << c.element;
      continue;
    }
    const auto records = load_persisted_entries(store);
    ASSERT_EQ(records.size(), 1u) << c.element;
    EXPECT_EQ(records[0].host_id, c.host_id) << c.element;
    EXPECT_EQ(records[0].created_at, c.created_at) << c.element;
  }
  spit(store, "{\"not\": \"an array\"}");
  EXPECT_TRUE(read_failure(store).starts_with("read tunnel persistence: "));
}

}  // namespace
}  // namespace tidewharf::core::tunnel
