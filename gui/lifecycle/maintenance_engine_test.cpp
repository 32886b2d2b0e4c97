// The tunnel exit watch against the private test engine, with the tunnel
// executable's stand-in as the child.

#include <gtest/gtest.h>

#include <unistd.h>

#include "core/container/engine_test_support.hpp"
#include "core/tunnel/tunnel_test_support.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "gui/lifecycle/maintenance.hpp"
#include "testing/published_web.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::lifecycle {
namespace {

using Json = nlohmann::json;
using test_support::CapturedLog;

// The process id keeps the container names of two test runs on the same engine from colliding.
std::string watch_test_name(const std::string& what) {
  return "tw-exitwatch-" + what + "-" + std::to_string(::getpid());
}

TEST(TunnelExitWatch, ClosesTheTunnelOfARemovedContainerAndKeepsPausedAndUnreachableOnes) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-exitwatch");
  core::tunnel::test_support::install_stand_in(dir.path() / "bin");
  core::tunnel::test_support::TaskThread tasks;
  state::AppState state = state::new_app_state();
  state.tunnel_manager_slot->value.emplace(core::tunnel::TunnelManagerConfig{
      .bin_dir = dir.path() / "bin", .store_path = dir.path() / "bin" / "tunnels.json"});
  const state::TunnelManager manager = *state.tunnel_manager_slot->value;

  // Opens one tunnel and hands back its error text, empty on success. The engine client is a
  // parameter because the watch has to judge tunnels of different engines in a single pass.
  auto open = [&](const std::string& container, std::uint16_t port, const core::engine::EngineClient& client) {
    auto signal = core::streaming::make_cancel_signal(tasks.executor());
    core::tunnel::TunnelCreateInput input{"LOCALHOST", core::host_resolver::DockerClient::local("LOCALHOST"), client,
                                          ipc::TunnelCreateParams{container, {{"127.0.0.1", port}}, false}};
    return tasks.run(core::tunnel::test_support::read_create(manager, input, std::move(signal.receiver))).error;
  };
  // Collects the ids the manager holds tunnels for. Tunnels are opened by container name but
  // listed by id, which is why the expectations below use id().
  auto containers = [&] {
    std::set<std::string> out;
    for (const auto& t : tasks.run(manager.list_tunnels_snapshot(std::nullopt))) out.insert(t.container_id);
    return out;
  };

  const core::engine::EngineClient real = core::container::client_of(engine);
  testing::PublishedWeb removed(engine, watch_test_name("removed"), {"127.0.0.1"});
  testing::PublishedWeb paused(engine, watch_test_name("paused"), {"127.0.0.1"});
  ASSERT_EQ(open(removed.name(), removed.port("127.0.0.1"), real), "");
  ASSERT_EQ(open(paused.name(), paused.port("127.0.0.1"), real), "");
  {
    // An engine that answers while the tunnel opens and is gone afterwards.
    testing::ScriptedEngine scripted(
        {{"GET /containers/far/json",
          {200, Json{{"Id", "far"},
                     {"Name", "/far"},
                     {"State", {{"Running", true}, {"Status", "running"}}},
                     {"NetworkSettings", {{"Ports", {{"80/tcp", {{{"HostIp", "127.0.0.1"}, {"HostPort", "18093"}}}}}}}}}
                    .dump()}}});
    // The scripted engine is destroyed at the end of this block, so by the time the pass asks
    // about "far" nothing answers on its socket.
    ASSERT_EQ(open("far", 18093, core::engine::EngineClient(core::engine::EngineEndpoint::unix_socket(
                                     scripted.socket_path()))),
              "");
  }
  ASSERT_EQ(containers(), (std::set<std::string>{removed.id(), paused.id(), "far"}));

  // A paused container has not ended, so its tunnel has to survive the pass.
  ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + paused.id() + "/pause").status, 204);
  ASSERT_EQ(testing::engine_request(engine, "DELETE", "/containers/" + removed.id() + "?force=true").status, 204);
  // Capturing starts only now, so that the lines checked below are those of the pass and not of
  // the set-up.
  CapturedLog log({"tidewharf_lib"});
  tasks.run(tunnel_exit_watch_pass(state));
  // Only the removed container's tunnel goes. An engine that gives no answer is no proof that the
  // container ended, so "far" stays, and without a log line.
  EXPECT_EQ(containers(), (std::set<std::string>{paused.id(), "far"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});

  testing::engine_request(engine, "POST", "/containers/" + paused.id() + "/unpause");
  // The paused and the "far" tunnels are still open here and have to be closed while the task
  // thread is running.
  tasks.run(manager.close_all_tunnels());
}

}  // namespace
}  // namespace tidewharf::gui::lifecycle
