#include "core/network/network_ops.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/engine/container_calls.hpp"
#include "core/error/core_api_error.hpp"
#include "core/error/core_error_test_support.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::network {
namespace {

using error::CoreApiError;
using error::core_error_of;
using testing::run_async;

nlohmann::json call(engine::EngineClient& client, NetworkCall c) {
  return run_async(handle_network_ipc_call(std::move(c), client));
}

std::string unique(const char* what) { return std::string("tw-net-") + what + "-" + std::to_string(::getpid()); }

// Removes the container and the network however the test ends.
struct Cleanup {
  engine::EngineClient& client;
  std::string container;
  std::string network;
  ~Cleanup() {
    try {
      if (!container.empty()) {
        run_async(engine::remove_container_raw(client, container, engine::RemoveContainerOptions{.force = true}));
      }
    } catch (const std::exception&) {
    }
    try {
      call(client, {NetworkCall::Remove{network}});
    } catch (const std::exception&) {
    }
  }
};

TEST(NetworkOps, CreateInspectListConnectDisconnectRemove) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  const std::string name = unique("life");
  Cleanup cleanup{client, "", name};

  ipc::CreateNetworkParams params{.name = name, .labels = {{{"tw.test", "1"}}}};
  params.ipam = ipc::IpamConfig{.config = std::vector<ipc::IpamConfigEntry>{{.subnet = "10.231.0.0/24"}}};
  auto created = call(client, {NetworkCall::Create{params}});
  ASSERT_TRUE(created["Id"].is_string()) << created.dump();
  EXPECT_TRUE(created.contains("Warning")) << created.dump();
  const std::string id = created["Id"];

  auto inspected = call(client, {NetworkCall::Inspect{id}});
  EXPECT_EQ(inspected["Name"], name);
  EXPECT_EQ(inspected["Driver"], "bridge");
  EXPECT_EQ(inspected["Internal"], false);
  EXPECT_EQ(inspected["IPAM"]["Config"][0]["Subnet"], "10.231.0.0/24") << inspected.dump();
  EXPECT_EQ(inspected["Labels"], (nlohmann::json{{"tw.test", "1"}}));

  auto listed = call(client, {NetworkCall::List{ipc::FilterSet{{"name", {name}}}}});
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["Id"], id);

  // A container on no network of its own, then connected to ours.
  auto made = run_async(engine::create_container_raw(
      client, unique("box"), std::nullopt,
      nlohmann::json{{"Image", ::tidewharf::testing::kTestImage},
                     {"Cmd", {"sleep", "300"}},
                     {"HostConfig", {{"NetworkMode", "none"}}}}));
  ASSERT_TRUE(made["Id"].is_string()) << made.dump();
  cleanup.container = made["Id"];
  run_async(engine::start_container_raw(client, cleanup.container));

  // Detach from "none" first: the engine refuses a second network beside it.
  call(client, {NetworkCall::Disconnect{"none", {.container = cleanup.container}}});
  ipc::ConnectNetworkConfig connect{.container = cleanup.container};
  connect.endpoint_config = ipc::EndpointConfig{.aliases = std::vector<std::string>{"web"}};
  EXPECT_TRUE(call(client, {NetworkCall::Connect{id, connect}}).is_null());
  auto details = run_async(engine::inspect_container_raw(client, cleanup.container));
  ASSERT_TRUE(details["NetworkSettings"]["Networks"].contains(name)) << details["NetworkSettings"].dump();

  EXPECT_TRUE(call(client, {NetworkCall::Disconnect{id, {.container = cleanup.container}}}).is_null());
  details = run_async(engine::inspect_container_raw(client, cleanup.container));
  EXPECT_FALSE(details["NetworkSettings"]["Networks"].contains(name));

  // A running container is refused without force.
  auto refused =
      core_error_of([&] { run_async(engine::remove_container_raw(client, cleanup.container, std::nullopt)); });
  EXPECT_EQ(refused.kind(), CoreApiError::Kind::Docker);
  EXPECT_EQ(refused.docker()->status(), 409u) << refused.what();
  run_async(engine::remove_container_raw(client, cleanup.container, engine::RemoveContainerOptions{.force = true}));
  cleanup.container.clear();
  auto gone = core_error_of([&] { run_async(engine::inspect_container_raw(client, made["Id"].get<std::string>())); });
  EXPECT_EQ(gone.docker()->status(), 404u);

  EXPECT_TRUE(call(client, {NetworkCall::Remove{id}}).is_null());
  EXPECT_EQ(call(client, {NetworkCall::List{ipc::FilterSet{{"name", {name}}}}}).size(), 0u);
}

TEST(NetworkOps, EngineRefusalsAreDockerErrors) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  auto missing = core_error_of([&] { call(client, {NetworkCall::Inspect{"tw-no-such-network"}}); });
  EXPECT_EQ(missing.docker()->status(), 404u);
  for (const char* id : {"x/connect", "a?b"}) {
    auto e = core_error_of([&] { call(client, {NetworkCall::Inspect{id}}); });
    ASSERT_EQ(e.kind(), CoreApiError::Kind::Docker) << id;
    EXPECT_EQ(e.docker()->status(), 404u) << id;
  }
}

TEST(NetworkOps, ContainerCreateRefusesAConfigurationThatIsNoObject) {
  // No engine: the refusal comes before any request.
  engine::EngineClient client(engine::EngineEndpoint::unix_socket("/tmp/tw-no-such-dir/docker.sock"));
  for (const auto& config : {nlohmann::json("x"), nlohmann::json(), nlohmann::json(5)}) {
    auto e = core_error_of([&] { run_async(engine::create_container_raw(client, "c", std::nullopt, config)); });
    EXPECT_EQ(e.kind(), CoreApiError::Kind::InvalidParam) << e.what();
  }
  auto reserve = core_error_of([&] { call(client, {NetworkCall::ReserveCreate{}}); });
  EXPECT_STREQ(reserve.what(), "reserve_network_create is only supported on Apple Container");
}

TEST(NetworkOps, EngineBodies) {
  auto plain = create_network_options_from_params({.name = "n", .attempt_token = "tok"});
  EXPECT_EQ(plain, (nlohmann::json{{"Name", "n"},
                                   {"CheckDuplicate", false},
                                   {"Driver", "bridge"},
                                   {"Internal", false},
                                   {"Attachable", false},
                                   {"Ingress", false},
                                   {"EnableIPv6", false},
                                   {"IPAM", nlohmann::json::object()},
                                   {"Options", nlohmann::json::object()},
                                   {"Labels", nlohmann::json::object()}}));
  ipc::CreateNetworkParams two{.name = "n"};
  two.ipam = ipc::IpamConfig{.driver = "default",
                             .config = std::vector<ipc::IpamConfigEntry>{
                                 {.subnet = "10.1.0.0/16"},
                                 {.subnet = "10.2.0.0/16", .ip_range = "10.2.1.0/24", .gateway = "10.2.0.1",
                                  .aux_address = {{{"h", "10.2.0.5"}}}}}};
  EXPECT_EQ(create_network_options_from_params(two)["IPAM"],
            (nlohmann::json{{"Driver", "default"},
                            {"Config",
                             {{{"Subnet", "10.1.0.0/16"}},
                              {{"Subnet", "10.2.0.0/16"},
                               {"IPRange", "10.2.1.0/24"},
                               {"Gateway", "10.2.0.1"},
                               {"AuxiliaryAddresses", {{"h", "10.2.0.5"}}}}}}}));

  EXPECT_EQ(connect_options_from_config({.container = "c"}),
            (nlohmann::json{{"Container", "c"}, {"EndpointConfig", nlohmann::json::object()}}));
  ipc::ConnectNetworkConfig full{.container = "c"};
  full.endpoint_config = ipc::EndpointConfig{
      .ipam_config = ipc::EndpointIpamConfig{.ipv4_address = "10.1.0.9"}, .ip_prefix_len = 16, .mac_address = "m"};
  EXPECT_EQ(connect_options_from_config(full)["EndpointConfig"],
            (nlohmann::json{{"IPAMConfig", {{"IPv4Address", "10.1.0.9"}}}, {"IPPrefixLen", 16}, {"MacAddress", "m"}}));
  EXPECT_EQ(disconnect_options_from_config({.container = "c"}), (nlohmann::json{{"Container", "c"}, {"Force", false}}));
}

}  // namespace
}  // namespace tidewharf::core::network
