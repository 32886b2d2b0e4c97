// The daemon's tunnels across its own life as a process: a tunnel outlives
// a killed daemon and is taken back by the next one, and an orderly end
// closes every tunnel.

#include <signal.h>

#include <fstream>

#include "core/rpc/daemon_client.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
#include "core/tunnel/store.hpp"
#include "core/tunnel/tunnel_test_support.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/published_web.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::Daemon;
using test_support::eventually;

const std::map<std::string, std::optional<std::string>> kTunnelDaemonEnv = {
    {"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}};

// Creates one tunnel through the daemon's stream; its pid.
std::uint32_t create_tunnel(const core::rpc::DaemonClient& daemon, const std::string& container, std::uint16_t port) {
  const Json body = {{"params",
                      {{"containerId", container},
                       {"targets", {{{"hostIp", "127.0.0.1"}, {"hostPort", port}}}},
                       {"installIfMissing", false}}},
                     {"confirm", true}};
  return testing::run_async([&]() -> boost::asio::awaitable<std::uint32_t> {
    auto stream = co_await core::rpc::open_daemon_stream<ipc::TunnelCreateProgress>(daemon, "/v1/tunnel/create:stream",
                                                                                     body, "LOCALHOST");
    std::uint32_t pid = 0;
    while (auto frame = co_await stream.next()) {
      if (const auto* item = frame->kind.item()) {
        if (const auto* active = std::get_if<3>(&item->value)) pid = active->tunnel.pid.value_or(0);
      }
      if (const auto* error = frame->kind.error()) ADD_FAILURE() << error->message;
    }
    co_return pid;
  }());
}

Json call(const core::rpc::DaemonClient& daemon, const std::string& method, Json params) {
  return testing::run_async(core::rpc::call_daemon_rpc<Json>(daemon, method, {{"params", params}, {"confirm", false}}));
}

TEST(DaemonTunnelProcess, TunnelsOutliveAKilledDaemonAndEndWithAnOrderlyOne) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-tunnel-daemon");
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  core::tunnel::test_support::install_stand_in(dir / "bin");
  const fs::path store = dir / "tunnels.daemon.json";
  testing::PublishedWeb web(engine, "tw-tunproc-" + std::to_string(::getpid()), {"127.0.0.1"});
  const std::uint16_t port = web.port("127.0.0.1");
  ASSERT_NE(port, 0);

  std::uint32_t tunnel_pid = 0;
  {
    Daemon first(dir.path(), kTunnelDaemonEnv, dir / "stderr-1");
    tunnel_pid = create_tunnel(test_support::served_client(dir.path(), first), web.name(), port);
    ASSERT_NE(tunnel_pid, 0u);
    ::kill(first.pid(), SIGKILL);
    first.wait_exit();
  }
  // The child is in a group of its own: the daemon's end did not take it.
  ASSERT_TRUE(platform::process_alive(static_cast<pid_t>(tunnel_pid)));

  // A record whose process now runs another program is dropped, and that
  // program is left alone.
  const pid_t sleeper = platform::spawn_detached({.argv = {"sleep", "600"}});
  auto records = core::tunnel::load_persisted_entries(store);
  ASSERT_EQ(records.size(), 1u);
  auto foreign = records[0];
  foreign.host_port = static_cast<std::uint16_t>(port + 1);
  foreign.pid = static_cast<std::uint32_t>(sleeper);
  records.push_back(foreign);
  core::tunnel::write_tunnel_store(store, records);

  {
    Daemon second(dir.path(), kTunnelDaemonEnv, dir / "stderr-2");
    const auto daemon = test_support::served_client(dir.path(), second);
    const Json listed = call(daemon, "tunnel_list", {{"allHosts", true}});
    ASSERT_EQ(listed.size(), 1u) << listed << second.stderr_text();
    EXPECT_EQ(listed[0]["managed"], false);
    EXPECT_EQ(listed[0]["pid"], tunnel_pid);
    EXPECT_TRUE(platform::process_alive(sleeper));
    EXPECT_EQ(core::tunnel::load_persisted_entries(store).size(), 1u);

    // Closing a taken-over tunnel ends its group.
    EXPECT_EQ(call(daemon, "tunnel_close", {{"containerId", web.name()}, {"hostPort", port}}), Json());
    EXPECT_TRUE(eventually([&] { return !platform::process_alive(static_cast<pid_t>(tunnel_pid)); }));
    EXPECT_TRUE(platform::process_alive(sleeper));

    // Ctrl-C ends every child and leaves no store file.
    const std::uint32_t fresh = create_tunnel(daemon, web.name(), port);
    ASSERT_NE(fresh, 0u);
    second.signal(SIGINT);
    EXPECT_EQ(second.wait_exit(), 0) << second.stderr_text();
    EXPECT_TRUE(eventually([&] { return !platform::process_alive(static_cast<pid_t>(fresh)); }));
    EXPECT_FALSE(fs::exists(store));
  }
  platform::kill_process_tree(sleeper);
}

// A container that stops takes its tunnels with it as soon as the engine
// reports it, well before the 30 s sweep would notice.
TEST(DaemonTunnelProcess, AStoppedContainersTunnelClosesAtItsEvent) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-tunnel-exit");
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  core::tunnel::test_support::install_stand_in(dir / "bin");
  testing::PublishedWeb web(engine, "tw-tunexit-" + std::to_string(::getpid()), {"127.0.0.1"});
  const std::uint16_t port = web.port("127.0.0.1");
  ASSERT_NE(port, 0);

  Daemon daemon(dir.path(), kTunnelDaemonEnv, dir / "stderr");
  const auto client = test_support::served_client(dir.path(), daemon);
  const std::uint32_t pid = create_tunnel(client, web.name(), port);
  ASSERT_NE(pid, 0u);
  ASSERT_EQ(call(client, "tunnel_list", {{"allHosts", true}}).size(), 1u);

  const auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + web.id() + "/stop?t=0").status, 204);
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - stopped_at < std::chrono::seconds(10)) {
    closed = call(client, "tunnel_list", {{"allHosts", true}}).empty();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed) << daemon.stderr_text();
  EXPECT_TRUE(test_support::eventually([&] { return !platform::process_alive(static_cast<pid_t>(pid)); }));
}

}  // namespace
}  // namespace tidewharf::daemon
