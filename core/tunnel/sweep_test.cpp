// The sweep's judgement of engine answers the real engine cannot give on
// demand (a 500), over a scripted engine.

#include <gtest/gtest.h>

#include "core/tunnel/tunnel_test_support.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::core::tunnel {
namespace {

using Json = nlohmann::json;
using Reply = testing::ScriptedEngine::Reply;

Reply running_container(const std::string& id, const char* port) {
  return {200, Json{{"Id", id},
                    {"Name", "/" + id},
                    {"State", {{"Running", true}, {"Status", "running"}}},
                    {"NetworkSettings", {{"Ports", {{"80/tcp", {{{"HostIp", "127.0.0.1"}, {"HostPort", port}}}}}}}}}
                   .dump()};
}

TEST(TunnelSweep, AnEngineFailureClosesNothingAndA404Closes) {
  testing::TempDir dir;
  test_support::install_stand_in(dir / "bin");
  testing::ScriptedEngine scripted({{"GET /containers/c404/json", running_container("c404", "18081")},
                                    {"GET /containers/c500/json", running_container("c500", "18082")}});
  test_support::TaskThread tasks;
  TunnelManager manager(TunnelManagerConfig{.bin_dir = dir / "bin", .store_path = dir / "tunnels.json"});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  for (const auto& [id, port] : {std::pair<std::string, std::uint16_t>{"c404", 18081}, {"c500", 18082}}) {
    auto signal = streaming::make_cancel_signal(tasks.executor());
    TunnelCreateInput input{"LOCALHOST", host_resolver::DockerClient::local("LOCALHOST"), client,
                            ipc::TunnelCreateParams{id, {{"127.0.0.1", port}}, false}};
    ASSERT_EQ(tasks.run(test_support::read_create(manager, input, std::move(signal.receiver))).error, "") << id;
  }
  auto listed = [&] { return tasks.run(manager.list_tunnels_snapshot(std::nullopt)).size(); };
  ASSERT_EQ(listed(), 2u);

  scripted.set_route("GET /containers/c404/json", {404, R"({"message":"No such container: c404"})"});
  scripted.set_route("GET /containers/c500/json", {500, R"({"message":"engine trouble"})"});
  try {
    tasks.run(manager.sweep_tunnels());
    ADD_FAILURE() << "the sweep passed over a 500";
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.kind(), error::CoreApiError::Kind::Docker);
  }
  EXPECT_EQ(listed(), 2u);

  // With the other engine answering again, the missing container's tunnel
  // closes; an exited one closes too.
  scripted.set_route("GET /containers/c500/json",
                     {200, Json{{"Id", "c500"}, {"State", {{"Running", true}, {"Status", "exited"}}}}.dump()});
  tasks.run(manager.sweep_tunnels());
  EXPECT_EQ(listed(), 0u);
  tasks.run(manager.close_all_tunnels());
}

TEST(TunnelSweep, ContainerExitEvents) {
  const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
      {{{"Type", "container"}, {"Action", "die"}, {"Actor", {{"ID", "c1"}}}}, "c1"},
      {{{"Type", "container"}, {"Action", "destroy"}, {"Actor", {{"ID", "c1"}}}}, "c1"},
      {{{"Type", "container"}, {"Action", "stop"}, {"Actor", {{"ID", "c1"}}}}, "c1"},
      {{{"Type", "container"}, {"Action", "kill"}, {"Actor", {{"ID", "c1"}}}}, "c1"},
      {{{"Type", "container"}, {"Action", "start"}, {"Actor", {{"ID", "c1"}}}}, std::nullopt},
      {{{"Type", "container"}, {"Action", "health_status: unhealthy"}, {"Actor", {{"ID", "c1"}}}}, std::nullopt},
      {{{"Type", "container"}, {"Action", "Die"}, {"Actor", {{"ID", "c1"}}}}, std::nullopt},
      {{{"Type", "network"}, {"Action", "destroy"}, {"Actor", {{"ID", "n1"}}}}, std::nullopt},
      {{{"Type", "container"}, {"Action", "die"}}, std::nullopt},
  };
  for (const auto& [event, want] : cases) EXPECT_EQ(container_exit_event_id(event), want) << event.dump();
}

}  // namespace
}  // namespace tidewharf::core::tunnel
