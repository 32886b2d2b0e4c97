#include "gui/commands/tunnel/tunnel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/managed_binary/feed_env.hpp"
#include "core/tunnel/tunnel_test_support.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "gui/commands/tunnel/tunnel_frames.hpp"
#include "gui/lifecycle/maintenance.hpp"
#include "gui/state/state_services.hpp"
#include "testing/cloudflared_stand_in.hpp"
#include "testing/paths.hpp"
#include "testing/published_web.hpp"
#include "testing/release_feed.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::tunnel_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using core::error::CoreApiError;

ipc::TunnelInfo info_for(std::uint16_t port) {
  ipc::TunnelInfo info;
  info.host_ip = "127.0.0.1";
  info.host_port = port;
  info.container_port = 80;
  info.url = "https://a.trycloudflare.com";
  return info;
}

TEST(TunnelEventFilter, ShowsStartsAndActivesAndBlamesTheLastPortForAFailure) {
  TunnelEventFilter filter;
  std::vector<std::string> shown;
  auto feed = [&](CreateEvent event) {
    for (TunnelEventFrame& frame : filter.take(std::move(event))) {
      shown.push_back(frame.kind() == core::streaming::StreamEventKind::Data ? ::tidewharf::json::to_text(frame.item())
                      : frame.kind() == core::streaming::StreamEventKind::Error ? std::string("error frame")
                                                                                 : std::string("other"));
    }
  };
  feed(CreateEvent::data(ipc::TunnelCreateProgress::resolving_targets(2)));
  feed(CreateEvent::data(ipc::TunnelCreateProgress::starting({"LOCALHOST", "127.0.0.1", 8080, 80})));
  feed(CreateEvent::data(ipc::TunnelCreateProgress::active(info_for(8080))));
  feed(CreateEvent::data(ipc::TunnelCreateProgress::starting({"LOCALHOST", "0.0.0.0", 8081, 80})));
  feed(CreateEvent::error(CoreApiError::not_found("cloudflared binary")));
  feed(CreateEvent::error(CoreApiError::other("again")));
  const std::vector<std::string> expected = {
      R"({"type":"starting","host_ip":"127.0.0.1","host_port":8080,"container_port":80})",
      R"({"type":"active","host_ip":"127.0.0.1","host_port":8080,"container_port":80,"url":"https://a.trycloudflare.com"})",
      R"({"type":"starting","host_ip":"0.0.0.0","host_port":8081,"container_port":80})",
      R"({"type":"error","host_ip":"0.0.0.0","host_port":8081,"container_port":80,"message":"not found: cloudflared binary"})",
      "error frame",
      // Nothing remembered any more: the error alone.
      "error frame"};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(::tidewharf::json::to_text(to_download_progress(ipc::TunnelInstallProgress::downloading({10, std::nullopt}))),
            R"({"stage":"downloading","bytesDownloaded":10,"totalBytes":null})");
  EXPECT_EQ(::tidewharf::json::to_text(to_download_progress(ipc::TunnelInstallProgress::completed({"/x", "1"}))),
            R"({"stage":"complete","bytesDownloaded":0,"totalBytes":null})");
}

TEST(TunnelErrors, CloseFailuresKeepTheirOwnTexts) {
  EXPECT_EQ(tunnel_error_into_command_error(CoreApiError::not_found("x")).message(), "x");
  EXPECT_EQ(tunnel_error_into_command_error(CoreApiError::invalid_param("bad")).message(), "bad");
  EXPECT_EQ(tunnel_host_id(state::DockerClient::local("LOCALHOST")), "LOCALHOST");
}

// The tunnel commands against the test engine, the executable's stand-in
// and a release feed that serves it.
class DesktopTunnelCommands : public test_support::EngineCommandTest {
 protected:
  void SetUp() override {
    EngineCommandTest::SetUp();
    if (IsSkipped()) return;
    env_.emplace_back(core::managed_binary::kReleaseApiBaseEnv, feed_.web_base());
    env_.emplace_back(core::managed_binary::kReleaseDownloadHostsEnv, feed_.asset_host());
    env_.emplace_back("SSL_CERT_FILE", feed_.ca_file().string());
    runtime_.run(lifecycle::recover_persisted_tunnels(dir_.path(), runtime_.ctx.state));
    // The create needs the current connection's runtime context, which
    // choosing the engine stores.
    const auto handle = "channel:engine";
    runtime_.resolved_text("socket_forward", {{"client", {{"type", "local"}, {"data", {{"socketPath", engine_->socket_path}}}}},
                                              {"onEvent", handle}});
  }
  void TearDown() override {
    if (!IsSkipped()) {
      auto manager = runtime_.run(state::tunnel_manager_if_set(runtime_.ctx.state));
      if (manager) runtime_.run(manager->close_all_tunnels());
    }
    EngineCommandTest::TearDown();
  }

  void publish_stand_in() { core::tunnel::test_support::publish_cloudflared_release(feed_, dir_ / "scratch"); }

  // The frames of one streamed call, until its end or error frame:
  // "data:<payload>" (install stages as "stage:<stage>"), "end", "error".
  std::vector<std::string> stream(const std::string& command, json args) {
    const std::string handle = "channel:tunnel-" + std::to_string(++calls_);
    args["channel"] = handle;
    EXPECT_EQ(runtime_.resolved_text(command, args), "null");
    auto channel = runtime_.channel(handle);
    auto terminal = [](const std::string& m) {
      const json f = json::parse(m);
      return f["type"] == "end" || f["type"] == "error";
    };
    EXPECT_TRUE(channel->wait_for(terminal, std::chrono::seconds(60)));
    std::vector<std::string> out;
    for (const std::string& m : channel->messages()) {
      const json f = json::parse(m);
      if (f["type"] == "heartbeat") continue;
      if (f["type"] != "data") {
        out.push_back(f["type"]);
        continue;
      }
      const json& p = f["payload"];
      out.push_back(p.contains("stage") ? "stage:" + p["stage"].get<std::string>() : p["type"].get<std::string>());
      payloads_.push_back(p);
    }
    return out;
  }

  json ports(std::initializer_list<std::pair<std::string, std::uint16_t>> list) {
    json out = json::array();
    for (const auto& [ip, port] : list) out.push_back({{"hostIp", ip}, {"hostPort", port}, {"containerPort", 80}});
    return out;
  }

  std::vector<json> listed() { return json::parse(runtime_.resolved_text("list_tunnels", json::object())); }

  testing::TempDir dir_{"tw-gui-tunnel"};
  testing::ReleaseFeed feed_;
  std::deque<testing::ScopedEnv> env_;
  std::vector<json> payloads_;
  int calls_ = 0;
};

TEST_F(DesktopTunnelCommands, InstallCreateListCloseAndRecover) {
  publish_stand_in();
  EXPECT_EQ(runtime_.resolved_text("check_cloudflared_installed", json::object()), "false");
  const std::vector<std::string> installed = stream("install_cloudflared", json::object());
  ASSERT_GE(installed.size(), 2u);
  EXPECT_EQ(installed.front(), "stage:resolving");
  EXPECT_EQ(installed[installed.size() - 2], "stage:complete");
  EXPECT_EQ(installed.back(), "end");
  EXPECT_EQ(runtime_.resolved_text("check_cloudflared_installed", json::object()), "true");
  EXPECT_EQ(stream("install_cloudflared", json::object()), (std::vector<std::string>{"stage:complete", "end"}));
  EXPECT_EQ(payloads_.back(), (json{{"stage", "complete"}, {"bytesDownloaded", 0}, {"totalBytes", nullptr}}));

  testing::PublishedWeb web(*engine_, "tw-gui-tun-" + std::to_string(::getpid()), {"127.0.0.1", "0.0.0.0"});
  const std::uint16_t loopback = web.port("127.0.0.1");
  const std::uint16_t any = web.port("0.0.0.0");
  const json both = ports({{"127.0.0.1", loopback}, {"0.0.0.0", any}});
  EXPECT_EQ(stream("create_tunnels", {{"containerId", web.id()}, {"ports", both}}),
            (std::vector<std::string>{"starting", "active", "starting", "active", "end"}));
  const std::string url = payloads_.back()["url"];
  EXPECT_EQ(stream("create_tunnels", {{"containerId", web.id()}, {"ports", ports({{"0.0.0.0", any}})}}),
            (std::vector<std::string>{"active", "end"}));
  EXPECT_EQ(payloads_.back()["url"], url);
  EXPECT_EQ(stream("create_tunnels", {{"containerId", web.id()}, {"ports", json::array()}}),
            std::vector<std::string>{"error"});
  const std::vector<json> two = listed();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].dump(), json({{"containerId", web.id()}, {"containerPort", 80}, {"hostIp", "0.0.0.0"},
                                 {"hostPort", any}, {"url", url}})
                               .dump());
  EXPECT_TRUE(fs::exists(dir_ / "tunnels.json"));
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "tunnels.json"));

  // Another host address closes nothing; the name closes the tunnel.
  EXPECT_EQ(runtime_.resolved_text("close_tunnel", {{"containerId", web.id()}, {"hostIp", "10.0.0.1"}, {"hostPort", any}}),
            "null");
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(runtime_.resolved_text("close_tunnel", {{"containerId", web.name()}, {"hostIp", "0.0.0.0"}, {"hostPort", any}}),
            "null");
  EXPECT_EQ(listed().size(), 1u);

  // The second port's child fails: its start, then its error, then the
  // error frame; the first tunnel stays.
  testing::set_stand_in_mode(dir_ / "bin", "exit1:" + std::to_string(any));
  EXPECT_EQ(stream("create_tunnels", {{"containerId", web.id()}, {"ports", both}}),
            (std::vector<std::string>{"active", "starting", "error", "error"}));
  EXPECT_EQ(payloads_.back()["host_port"], any);
  EXPECT_EQ(listed().size(), 1u);
  testing::set_stand_in_mode(dir_ / "bin", "");

  // A later run takes the surviving tunnel back from "tunnels.json".
  testing::CommandRuntime later;
  later.use_engine(engine_->socket_path);
  later.run(lifecycle::recover_persisted_tunnels(dir_.path(), later.ctx.state));
  EXPECT_EQ(json::parse(later.resolved_text("list_tunnels", json::object())).size(), 1u);

  // An engine event that ends the container closes its tunnels.
  runtime_.run(lifecycle::close_exited_container_tunnels(runtime_.ctx.state, web.id()));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(runtime_.resolved_text("close_container_tunnels", {{"containerId", web.id()}}), "null");
}

TEST_F(DesktopTunnelCommands, WithoutAManagerEveryCommandSaysSo) {
  testing::CommandRuntime bare;
  for (const char* command : {"check_cloudflared_installed", "list_tunnels"}) {
    const testing::CommandAnswer answer = bare.call(command, json::object());
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(json::parse(answer.text), (json{{"type", "Other"}, {"message", "Tunnel manager is not initialized"}}));
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::tunnel_commands
