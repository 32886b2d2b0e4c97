// The tunnel methods and the tunnel_create stream of a daemon served in
// this process, over the test engine, with the tunnel executable's stand-in.

#include <fstream>

#include "core/tunnel/tunnel_test_support.hpp"
#include "daemon/stream_test_support.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "testing/published_web.hpp"

namespace tidewharf::daemon::test_support {
namespace {

namespace fs = std::filesystem;

class DaemonTunnels : public DaemonStreams {
 protected:
  void SetUp() override {
    DaemonStreams::SetUp();
    // With no engine there is no container to publish; web_ stays empty and TearDown skips its
    // part on the same condition.
    if (!engine_) return;
    web_.emplace(*engine_, unique("tweb"), std::vector<std::string>{"127.0.0.1"});
    name_ = web_->name();
    port_ = web_->port("127.0.0.1");
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (engine_) {
      // A context over the same directory and shared state reaches tunnels that a test left open,
      // for instance when an assertion ended it early. They are closed before their container goes
      // away.
      const DaemonContext context(dir_.path(), "s3cret", "2026-01-01T00:00:00+00:00", shared_, nullptr);
      ::tidewharf::testing::run_async(daemon_tunnel_manager(context).close_all_tunnels());
      web_.reset();
    }
    DaemonStreams::TearDown();
  }
  fs::path bin() const { return dir_.path() / "bin"; }
  json rpc(const std::string& path, json params, std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto reply = call(path, json{{"params", std::move(params)}, {"confirm", false}}.dump(), std::move(headers));
    EXPECT_EQ(reply.status, 200u) << path << " " << reply.body;
    // An empty body becomes null, so a method without a result compares equal to json().
    return reply.body.empty() ? json() : json::parse(reply.body);
  }

  std::optional<::tidewharf::testing::PublishedWeb> web_;
  std::string name_;
  std::uint16_t port_ = 0;
};

TEST_F(DaemonTunnels, StatusWithAndWithoutTheExecutable) {
  const std::string path = (bin() / "cloudflared").string();
  // The path and the asset name are reported even before anything is installed.
  EXPECT_EQ(rpc("/v1/tunnel/status", json::object()),
            (json{{"binaryPath", path}, {"installed", false}, {"platformAsset", "cloudflared-linux-amd64"}, {"version", nullptr}}));
  struct Case {
    std::string mode;
    std::optional<std::string> record;  // version.json
    json version;
  };
  // Where version-fail is set, the expected version comes from version.json: 2025.2.1 in the last
  // row, and null in the row before it, which has no record. The first two rows expect the full
  // version line without any record.
  const std::vector<Case> cases = {
      {"", std::nullopt, "cloudflared version 2024.1.0 (built 2024-01-01-0000 UTC)"},
      {"version-stderr", std::nullopt, "cloudflared version 2024.1.0 (built 2024-01-01-0000 UTC)"},
      {"version-fail", std::nullopt, nullptr},
      {"version-fail", R"({"version":"2025.2.1","installed_at":"2026-01-01T00:00:00+00:00"})", "2025.2.1"},
  };
  for (const Case& c : cases) {
    core::tunnel::test_support::install_stand_in(bin(), c.mode);
    // Each row starts without a record, so one left from an earlier row cannot answer for it.
    fs::remove(bin() / "version.json");
    if (c.record) std::ofstream(bin() / "version.json") << *c.record;
    const json status = rpc("/v1/tunnel/status", json::object());
    EXPECT_EQ(status["installed"], true) << c.mode;
    EXPECT_EQ(status["version"], c.version) << c.mode;
  }
  // The status takes no host.
  EXPECT_EQ(call("/v1/tunnel/status", R"({"params":{},"confirm":false})", {{"X-Tidewharf-Host", "LOCALHOST"}}).status, 400u);
}

TEST_F(DaemonTunnels, CreateListAndCloseThroughTheDaemon) {
  core::tunnel::test_support::install_stand_in(bin());
  const json params = {{"containerId", name_},
                       {"targets", {{{"hostIp", "127.0.0.1"}, {"hostPort", port_}}}},
                       {"installIfMissing", false}};
  const auto frames = read_stream<ipc::TunnelCreateProgress>("/v1/tunnel/create:stream", {{"params", params}, {"confirm", true}});
  expect_numbered(frames);
  std::vector<std::string> types;
  for (const auto& f : frames) {
    // Only item frames have a progress type; the closing End frame is checked on its own below.
    if (const auto* item = f.kind.item()) types.push_back(json::parse(tidewharf::json::to_text(*item))["type"]);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"resolvingTargets", "starting", "active", "completed"}));
  // back() on an empty vector is undefined, so this check must end the test first.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().kind.type(), StreamFrameType::End);

  const json listed = rpc("/v1/tunnel/list", {{"allHosts", false}});
  ASSERT_EQ(listed.size(), 1u) << listed;
  // This daemon started the child itself; a tunnel taken over from an earlier daemon is listed
  // with managed false.
  EXPECT_EQ(listed[0]["managed"], true);
  EXPECT_EQ(listed[0]["containerName"], name_);
  EXPECT_EQ(rpc("/v1/tunnel/list", {{"allHosts", true}}), listed);
  EXPECT_EQ(call("/v1/tunnel/list", R"({"params":{"allHosts":true},"confirm":false})", {{"X-Tidewharf-Host", "LOCALHOST"}})
                .status,
            400u);
  // The store file is there while a tunnel is open and is gone once the last one closes, as
  // checked further down.
  EXPECT_TRUE(fs::exists(dir_.path() / "tunnels.daemon.json"));

  // The targets of the container, eligible on loopback.
  const json targets = rpc("/v1/tunnel/targets", {{"containerId", name_}});
  ASSERT_EQ(targets.size(), 1u) << targets;
  EXPECT_EQ(targets[0]["eligible"], true);

  // Nothing matched: null, and the tunnel stays.
  EXPECT_EQ(rpc("/v1/tunnel/close", {{"containerId", name_}, {"hostPort", port_ + 1}}), json());
  EXPECT_EQ(rpc("/v1/tunnel/list", {{"allHosts", true}}).size(), 1u);
  // A match answers null just like a miss, so only the list shows that the tunnel is gone.
  EXPECT_EQ(rpc("/v1/tunnel/close", {{"containerId", name_}, {"hostPort", port_}}), json());
  EXPECT_TRUE(rpc("/v1/tunnel/list", {{"allHosts", true}}).empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "tunnels.daemon.json"));

  // Again, closed this time by the container's name, whatever its ports.
  read_stream<ipc::TunnelCreateProgress>("/v1/tunnel/create:stream", {{"params", params}, {"confirm", true}});
  // The stream was read to its end, so the tunnel can be listed without waiting.
  ASSERT_EQ(rpc("/v1/tunnel/list", {{"allHosts", true}}).size(), 1u);
  EXPECT_EQ(rpc("/v1/tunnel/close-container", {{"containerId", "no-such-" + name_}}), json());
  EXPECT_EQ(rpc("/v1/tunnel/list", {{"allHosts", true}}).size(), 1u) << "another name closes nothing";
  EXPECT_EQ(rpc("/v1/tunnel/close-container", {{"containerId", name_}}), json());
  EXPECT_TRUE(rpc("/v1/tunnel/list", {{"allHosts", true}}).empty());
}

}  // namespace
}  // namespace tidewharf::daemon::test_support
