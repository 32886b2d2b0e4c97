/*
 * Checks how the engine clients handed out for sampling and for alerts share the observation
 * broker's hold on a host, and that the compose project lookup works while another caller has that
 * hold. Each test builds a daemon context on a temporary folder and runs the awaitables to their
 * end with run_async. Both work against the test engine.
 */
#include "daemon/adapters/broker_hosts.hpp"

#include <gtest/gtest.h>

#include "daemon/local_settings_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon::adapters {
namespace {

core::host_resolver::HostTarget local_record(const std::string& socket) {
  core::host_resolver::LocalTarget local;
  local.settings.docker_socket_path = socket;
  return local;
}

TEST(BrokerGuardedHosts, SamplerSkipsABusyHostAndGuardsHoldTheHost) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-guarded");
  const DaemonContext daemon = build_daemon_context(dir.path(), nullptr);
  auto& broker = daemon.shared().observation_broker;
  {
    // The hold lasts as long as held does, so the inner block is what frees the host before the
    // next sampler call.
    auto held = broker.try_observe_host("LOCALHOST");
    ASSERT_TRUE(held);
    EXPECT_FALSE(testing::run_async(engine_client_for_sampler(daemon, local_record(engine.socket_path))));
  }
  auto sampled = testing::run_async(engine_client_for_sampler(daemon, local_record(engine.socket_path)));
  ASSERT_TRUE(sampled);
  EXPECT_FALSE(broker.try_observe_host("LOCALHOST"));  // held while the engine is in use
  // Read while sampled is still alive, so 4 is the count during a sampling, not after it.
  EXPECT_EQ(broker.free_permits(), 4u);
  // The alerts client below wants the same host, so the sampler's client has to go first.
  sampled.reset();
  auto alerts = testing::run_async(engine_client_for_alerts(daemon, local_record(engine.socket_path)));
  EXPECT_TRUE(alerts.guard.holds_host_lock() && alerts.guard.holds_daemon_permit());
}

TEST(BrokerGuardedHosts, ComposeProjectsOfRunningContainers) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  // The process id keeps the name apart from that of another test process on the same engine.
  const std::string name = "tw-compose-probe-" + std::to_string(::getpid());
  auto created = testing::engine_request(
      engine, "POST", "/containers/create?name=" + name,
      R"({"Image":"tidewharf-test:latest","Cmd":["sleep","60"],"Labels":{"com.docker.compose.project":"shop"}})");
  ASSERT_EQ(created.status, 201) << created.body;
  ASSERT_EQ(testing::engine_request(engine, "POST", "/containers/" + name + "/start").status, 204);
  // The project map is keyed by the engine's container id, not by the name chosen above.
  const std::string id = nlohmann::json::parse(created.body)["Id"];
  testing::TempDir dir("tw-guarded");
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  const DaemonContext daemon = build_daemon_context(dir.path(), nullptr);
  // Asked while the sampler holds the host: the lookup takes no guard.
  std::optional<fleet::ObservationGuard> sampling = daemon.shared().observation_broker.try_observe_host("LOCALHOST");
  ASSERT_TRUE(sampling);
  const auto projects = testing::run_async(compose_project_map(daemon, "LOCALHOST"));
  sampling.reset();
  // Removed before the map is checked, because a failed ASSERT leaves the test and the container
  // would stay on the engine.
  testing::engine_request(engine, "DELETE", "/containers/" + name + "?force=true");
  ASSERT_TRUE(projects.contains(id));
  EXPECT_EQ(projects.at(id), "shop");
  EXPECT_FALSE(daemon.shared().observation_broker.has_host_entry("LOCALHOST"));
  EXPECT_THROW(testing::run_async(compose_project_map(daemon, "no-such-host")), ComposeProbeError);
}

}  // namespace
}  // namespace tidewharf::daemon::adapters
