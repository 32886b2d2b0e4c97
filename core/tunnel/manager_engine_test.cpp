// The tunnel manager against the real test engine, with the tunnel
// executable's stand-in as the child.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/container/engine_test_support.hpp"
#include "core/tunnel/store.hpp"
#include "core/tunnel/tunnel_test_support.hpp"
#include "platform/process.hpp"
#include "testing/published_web.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::tunnel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::CreateOutcome;
using test_support::read_create;
using test_support::TaskThread;

std::string unique_name(const std::string& prefix) {
  static int counter = 0;
  return "tw-tun-" + prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// A busybox web server published twice on port 80: on 127.0.0.1 and on
// 0.0.0.0.
class TunnelEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto found = testing::test_engine(&why);
    if (!found) GTEST_SKIP() << "test engine unavailable: " << why;
    engine_ = *found;
    client_.emplace(container::client_of(*engine_));
    web_.emplace(*engine_, unique_name("web"), std::vector<std::string>{"127.0.0.1", "0.0.0.0"});
    name_ = web_->name();
    id_ = web_->id();
    loopback_port_ = web_->port("127.0.0.1");
    any_port_ = web_->port("0.0.0.0");
    ASSERT_NE(loopback_port_, 0);
    ASSERT_NE(any_port_, 0);
    test_support::install_stand_in(bin());
  }

  void TearDown() override {
    if (manager_) tasks_.run(manager_->close_all_tunnels());
  }

  fs::path bin() const { return dir_ / "bin"; }
  fs::path store() const { return dir_ / "tunnels.daemon.json"; }

  TunnelManager& manager(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!manager_) {
      manager_.emplace(TunnelManagerConfig{.bin_dir = bin(), .store_path = store(), .start_timeout = timeout});
    }
    return *manager_;
  }

  TunnelCreateInput input(std::vector<ipc::TunnelTargetSelector> targets,
                          host_resolver::DockerClient client = host_resolver::DockerClient::local("LOCALHOST")) {
    return {"LOCALHOST", std::move(client), *client_, ipc::TunnelCreateParams{name_, std::move(targets), false}};
  }

  CreateOutcome create(std::vector<ipc::TunnelTargetSelector> targets,
                       host_resolver::DockerClient client = host_resolver::DockerClient::local("LOCALHOST")) {
    auto signal = streaming::make_cancel_signal(tasks_.executor());
    auto outcome = tasks_.run(read_create(manager(), input(std::move(targets), std::move(client)), std::move(signal.receiver)));
    return outcome;
  }

  std::vector<ipc::TunnelInfo> list() { return tasks_.run(manager().list_tunnels_snapshot(std::nullopt)); }

  std::optional<testing::TestEngine> engine_;
  std::optional<engine::EngineClient> client_;
  std::optional<testing::PublishedWeb> web_;
  std::string name_, id_;
  std::uint16_t loopback_port_ = 0, any_port_ = 0;
  testing::TempDir dir_;
  TaskThread tasks_;
  std::optional<TunnelManager> manager_;
};

TEST_F(TunnelEngine, CreatesOneChildPerPortAndClosesThem) {
  const auto outcome = create({{"127.0.0.1", loopback_port_}, {"127.0.0.1", loopback_port_}});
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.types(),
            (std::vector<std::string>{"resolvingTargets", "starting", "active", "alreadyActive", "completed"}));
  EXPECT_EQ(outcome.items[0]["count"], 2);
  EXPECT_EQ(outcome.items[1]["hostIp"], "127.0.0.1");
  const Json tunnel = outcome.items[2]["tunnel"];
  EXPECT_EQ(tunnel["managed"], true);
  EXPECT_EQ(tunnel["containerName"], name_);
  EXPECT_EQ(tunnel["containerPort"], 80);
  EXPECT_EQ(tunnel["id"], "LOCALHOST:" + id_ + ":127.0.0.1:" + std::to_string(loopback_port_));
  EXPECT_TRUE(tunnel["url"].get<std::string>().ends_with(".trycloudflare.com")) << tunnel;
  EXPECT_EQ(outcome.items[3]["tunnel"], tunnel);
  EXPECT_EQ(outcome.items[4]["activeCount"], 2);

  // The child runs the executable the store file names, in a group of its own.
  const auto pid = tunnel["pid"].get<std::uint32_t>();
  const auto stored = load_persisted_entries(store());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].pid, pid);
  EXPECT_TRUE(process_executable_path(pid, stored[0].cloudflared_path));
  EXPECT_TRUE(platform::leads_process_group(static_cast<pid_t>(pid)));

  // The 0.0.0.0 binding is reached as localhost; listed in key order.
  const auto second = create({{"0.0.0.0", any_port_}});
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(second.items[1]["hostIp"], "0.0.0.0");
  auto listed = list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].host_ip, "0.0.0.0");
  EXPECT_EQ(load_persisted_entries(store()).size(), 2u);

  tasks_.run(manager().close_tunnel_for_port("LOCALHOST", name_, "127.0.0.1", loopback_port_));
  EXPECT_TRUE(eventually([&] { return !platform::process_alive(static_cast<pid_t>(pid)); }));
  EXPECT_EQ(list().size(), 1u);
  // Another host never matches.
  tasks_.run(manager().close_tunnels_for_container("other-host", name_));
  EXPECT_EQ(list().size(), 1u);
  tasks_.run(manager().close_tunnels_for_container("LOCALHOST", id_));
  EXPECT_TRUE(list().empty());
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(TunnelEngine, FailuresSayWhyAndLeaveEarlierTunnels) {
  using host_resolver::DockerClient;
  manager(std::chrono::milliseconds(400));
  struct Case {
    const char* label;
    std::vector<ipc::TunnelTargetSelector> targets;
    DockerClient client;
    std::string mode;
    std::vector<std::string> types;
    std::string error;
  };
  const std::string lo = std::to_string(loopback_port_);
  const std::string started = "INF Requesting new quick Tunnel on the service...";
  const std::vector<Case> cases = {
      {"no selector", {}, DockerClient::local("LOCALHOST"), "", {"resolvingTargets"},
       "invalid param: at least one tunnel target is required"},
      {"remote", {{std::nullopt, 1}}, DockerClient::remote("h", "ssh://u@h"), "", {"resolvingTargets"},
       "invalid param: Docker host is not eligible for tunnels: RemoteDockerHost"},
      {"far tcp", {{std::nullopt, 1}}, DockerClient::tcp("t", "tcp://10.0.0.5:2375"), "", {"resolvingTargets"},
       "invalid param: Docker host is not eligible for tunnels: NonLoopbackTcpDockerHost"},
      {"no target", {{std::nullopt, 1}}, DockerClient::local("LOCALHOST"), "", {"resolvingTargets"},
       "invalid param: no tunnel target found for host port 1"},
      {"silent", {{"127.0.0.1", loopback_port_}}, DockerClient::local("LOCALHOST"), "silent",
       {"resolvingTargets", "starting"},
       "cloudflared startup timed out after 400ms; recent cloudflared output:\n" + started},
      {"exit 1", {{"127.0.0.1", loopback_port_}}, DockerClient::local("LOCALHOST"), "exit1",
       {"resolvingTargets", "starting"},
       "cloudflared exited with exit code: 1 before publishing a tunnel URL; recent cloudflared output:\n" + started +
           "\nERR failed to request quick Tunnel for http://127.0.0.1:" + lo},
  };
  for (const Case& c : cases) {
    test_support::set_stand_in_mode(bin(), c.mode);
    const auto outcome = create(c.targets, c.client);
    EXPECT_EQ(outcome.types(), c.types) << c.label;
    EXPECT_EQ(outcome.error, c.error) << c.label;
    EXPECT_TRUE(list().empty()) << c.label;
    EXPECT_FALSE(fs::exists(store())) << c.label;
  }

  // The first target stays up when the second fails.
  test_support::set_stand_in_mode(bin(), "exit1:" + std::to_string(any_port_));
  const auto outcome = create({{"127.0.0.1", loopback_port_}, {"0.0.0.0", any_port_}});
  EXPECT_EQ(outcome.types(), (std::vector<std::string>{"resolvingTargets", "starting", "active", "starting"}));
  EXPECT_TRUE(outcome.error.starts_with("cloudflared exited with exit code: 1")) << outcome.error;
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0].host_port, loopback_port_);

  // Without the executable nothing starts.
  tasks_.run(manager().close_all_tunnels());
  fs::remove(cloudflared_path(bin()));
  const auto missing = create({{"127.0.0.1", loopback_port_}});
  EXPECT_EQ(missing.types(), std::vector<std::string>{"resolvingTargets"});
  EXPECT_EQ(missing.error, "not found: cloudflared binary");
}

TEST_F(TunnelEngine, CancelStopsTheChildAndReleasesTheKey) {
  test_support::set_stand_in_mode(bin(), "silent");
  auto signal = streaming::make_cancel_signal(tasks_.executor());
  auto reading = std::async(std::launch::async, [&] {
    return tasks_.run(read_create(manager(), input({{"127.0.0.1", loopback_port_}}), std::move(signal.receiver)));
  });
  const auto stand_in = cloudflared_path(bin()).string();
  pid_t child = 0;
  ASSERT_TRUE(eventually([&] {
    for (const auto& proc : fs::directory_iterator("/proc")) {
      const std::string name = proc.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (platform::process_executable(std::stoi(name)) == stand_in) child = std::stoi(name);
    }
    return child != 0;
  }));
  signal.sender.fire();
  const auto outcome = reading.get();
  EXPECT_EQ(outcome.error, "cloudflared startup cancelled");
  EXPECT_TRUE(eventually([&] { return !platform::process_alive(child); }));
  // The key is free again: a new create starts it.
  test_support::set_stand_in_mode(bin(), "");
  EXPECT_EQ(create({{"127.0.0.1", loopback_port_}}).error, "");
}

TEST_F(TunnelEngine, ExitsAndStoppedContainersCloseTunnels) {
  const auto first = create({{"127.0.0.1", loopback_port_}});
  ASSERT_EQ(first.error, "");
  const auto pid = first.items[2]["tunnel"]["pid"].get<pid_t>();
  // A child that dies leaves the table and the store file.
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return list().empty() && !fs::exists(store()); }));

  ASSERT_EQ(create({{"127.0.0.1", loopback_port_}}).error, "");
  // Paused still runs: the sweep keeps the tunnel.
  ASSERT_EQ(testing::engine_request(*engine_, "POST", "/containers/" + id_ + "/pause").status, 204);
  tasks_.run(manager().sweep_tunnels());
  EXPECT_EQ(list().size(), 1u);
  ASSERT_EQ(testing::engine_request(*engine_, "POST", "/containers/" + id_ + "/unpause").status, 204);
  ASSERT_EQ(testing::engine_request(*engine_, "POST", "/containers/" + id_ + "/stop?t=0").status, 204);
  tasks_.run(manager().sweep_tunnels());
  EXPECT_TRUE(list().empty());
  EXPECT_FALSE(fs::exists(store()));
}

}  // namespace
}  // namespace tidewharf::core::tunnel
