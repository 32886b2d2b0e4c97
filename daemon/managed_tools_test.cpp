// The scanner's install and update streams and the tunnel executable's
// install of a daemon served in this process, from the release-feed
// stand-in.

#include "core/managed_binary/feed_test_support.hpp"
#include "core/tunnel/binary.hpp"
#include "core/tunnel/tunnel_test_support.hpp"
#include "daemon/stream_test_support.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::daemon::test_support {
namespace {

namespace fs = std::filesystem;
namespace mb = core::managed_binary;

class DaemonManagedTools : public DaemonStreams, public mb::ScannerRelease {
 protected:
  void SetUp() override {
    DaemonStreams::SetUp();
    shared_->release_feed = feed_client();
  }

  // Reduces a stream to its list of step names, which can be compared whole. Three "downloading"
  // frames in a row become one, since their number depends on how the download is cut up, and the
  // closing frame becomes "end".
  std::vector<std::string> install_types(const std::string& path, json body) {
    const auto frames = read_stream<ipc::TrivyInstallProgress>(path, std::move(body), {}, std::nullopt);
    expect_numbered(frames);
    std::vector<std::string> types;
    for (const auto& f : frames) {
      // Heartbeats depend on timing, so they are left out of the list.
      if (f.kind.type() == StreamFrameType::Heartbeat) continue;
      if (f.kind.type() == StreamFrameType::End) {
        types.push_back("end");
        continue;
      }
      EXPECT_TRUE(f.kind.item()) << "frame " << f.seq;
      // EXPECT_TRUE does not stop the function, so this return keeps an absent item from being
      // dereferenced below.
      if (!f.kind.item()) return types;
      const std::string type = ::tidewharf::json::to_value(*f.kind.item())["type"];
      if (type != "downloading" || types.empty() || types.back() != "downloading") types.push_back(type);
    }
    return types;
  }

  json status() {
    auto reply = call("/v1/call/trivy_status", "{}");
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  }
};

// Walks one data folder through a versioned install, a failed update and a good update, so each
// step relies on the one before.
TEST_F(DaemonManagedTools, ScannerInstallAndUpdateStreams) {
  publish_scanner();
  publish_release("/repos/aquasecurity/trivy/releases/tags/v0.58.1", "v0.58.1", asset_url());
  // The install binds no host.
  const Reply refused = call("/v1/trivy/install:stream", "{}", {{"X-Tidewharf-Host", "LOCALHOST"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, R"({"error":"host header is not allowed for this rpc"})");
  // The refusal comes before any release is looked up.
  EXPECT_TRUE(feed_.requests().empty());

  const std::vector<std::string> done = {"resolvingRelease", "downloadingChecksum", "downloading", "verifying",
                                         "extracting",       "installing",          "completed",   "end"};
  EXPECT_EQ(install_types("/v1/trivy/install:stream", json{{"version", "0.58.1"}}), done);
  // The version is asked for without a "v" and looked up under the tag with one.
  EXPECT_EQ(feed_.requests().front(), feed_.web_host() + " /repos/aquasecurity/trivy/releases/tags/v0.58.1");
  EXPECT_EQ(status()["currentVersion"], "0.58.1");
  EXPECT_EQ(status()["installPath"], (dir_.path() / "trivy" / "trivy").string());

  // An update whose download fails keeps the installed scanner.
  feed_.route("/dl/v0.58.1/" + asset_name_, {.status = 500});
  // The checksum still arrives but the archive answers 500, so "downloading" is never reported.
  // The stream closes with "end" all the same.
  EXPECT_EQ(install_types("/v1/trivy/update:stream", json::object()),
            (std::vector<std::string>{"resolvingRelease", "downloadingChecksum", "error", "end"}));
  EXPECT_EQ(status()["currentVersion"], "0.58.1");
  // Puts the archive back in place of the failing route.
  publish_scanner();
  EXPECT_EQ(install_types("/v1/trivy/update:stream", json::object()), done);
  // A full update makes three requests: the release lookup, then the checksum and the archive. The
  // lookup is therefore third from the end, and without a version it asks for the latest release.
  EXPECT_EQ(feed_.requests()[feed_.requests().size() - 3], feed_.web_host() + " " + mb::kLatestPath);
}

TEST_F(DaemonManagedTools, TunnelInstallChecksTheReleaseNotesAndThenAsksTheTool) {
  core::tunnel::test_support::publish_cloudflared_release(feed_, scratch_.path());

  const std::string version = "cloudflared version 2024.1.0 (built 2024-01-01-0000 UTC)";
  const json completed = {{"type", "completed"}, {"binaryPath", (dir_.path() / "bin" / "cloudflared").string()},
                          {"version", version}};
  // Round 0 installs the tool; round 1 finds it in place and must report the same completed item.
  for (int round = 0; round < 2; ++round) {
    const auto frames = read_stream<ipc::TunnelInstallProgress>("/v1/tunnel/install:stream", json::object(), {},
                                                                std::nullopt);
    // Guards the index size() - 2 below, which picks the last item before the end frame.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.back().kind.type(), StreamFrameType::End);
    const auto* last = frames[frames.size() - 2].kind.item();
    ASSERT_TRUE(last) << "round " << round;
    EXPECT_EQ(::tidewharf::json::to_value(*last), completed) << "round " << round;
    if (round == 0) EXPECT_GT(frames.size(), 3u);  // the install's own steps came first
  }
  // The second round asked the installed tool, not the feed.
  EXPECT_EQ(feed_.requests().size(), 2u);
  // Masked to the owner's execute bit, so the other permissions do not matter.
  EXPECT_EQ(fs::status(dir_.path() / "bin" / "cloudflared").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

}  // namespace
}  // namespace tidewharf::daemon::test_support
