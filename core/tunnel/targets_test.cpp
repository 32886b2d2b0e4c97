#include "core/tunnel/targets.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::tunnel {
namespace {

using Json = nlohmann::json;
using R = TunnelIneligibleReason;

Json running_with(Json ports, bool running = true) {
  return {{"Id", "c1"}, {"Name", "/web"}, {"State", {{"Running", running}}}, {"NetworkSettings", {{"Ports", ports}}}};
}

Json bind(const char* ip, const char* port) { return {{"HostIp", ip}, {"HostPort", port}}; }

std::string invalid_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.kind(), error::CoreApiError::Kind::InvalidParam);
    return e.what();
  }
  return "no error";
}

TEST(TunnelTargets, OneTargetPerBindingWithItsReason) {
  struct Case {
    Json ports;
    std::optional<R> verdict;
    bool running;
    std::vector<std::tuple<std::string, std::uint16_t, std::uint16_t, std::string, std::optional<R>>> want;
  };
  const std::vector<Case> cases = {
      {{{"8080/tcp", {bind("0.0.0.0", "8080"), bind("::", "8080")}}}, std::nullopt, true,
       {{"0.0.0.0", 8080, 8080, "tcp", std::nullopt}, {"::", 8080, 8080, "tcp", std::nullopt}}},
      {{{"53/udp", {bind("127.0.0.1", "53")}}}, std::nullopt, true, {{"127.0.0.1", 53, 53, "udp", R::Udp}}},
      {{{"8080/TCP", {bind("127.0.0.2", "+8080")}}}, std::nullopt, true, {{"127.0.0.2", 8080, 8080, "tcp", std::nullopt}}},
      {{{"8080", {bind("127.0.0.1", "8080")}}}, std::nullopt, true, {{"127.0.0.1", 8080, 8080, "", R::Udp}}},
      {{{"http/tcp", {bind("192.168.1.10", "80")}}}, std::nullopt, true, {{"192.168.1.10", 80, 0, "tcp", R::NonLoopbackBindIp}}},
      {{{"80/tcp", {bind("127.0.0.1", ""), bind("127.0.0.1", "70000")}}}, std::nullopt, true,
       {{"127.0.0.1", 0, 80, "tcp", R::MissingHostPort}, {"127.0.0.1", 0, 80, "tcp", R::MissingHostPort}}},
      {{{"80/tcp", nullptr}, {"81/udp", Json::array()}}, std::nullopt, true,
       {{"", 0, 80, "tcp", R::MissingHostPort}, {"", 0, 81, "udp", R::Udp}}},
      // The container's state and the host's verdict come before the bindings.
      {{{"80/tcp", {bind("127.0.0.1", "80")}}, {"81/udp", nullptr}}, R::RemoteDockerHost, false,
       {{"127.0.0.1", 80, 80, "tcp", R::ContainerNotRunning}, {"", 0, 81, "udp", R::ContainerNotRunning}}},
      {{{"80/tcp", {bind("127.0.0.1", "80")}}}, R::RemoteDockerHost, true,
       {{"127.0.0.1", 80, 80, "tcp", R::RemoteDockerHost}}},
  };
  for (const Case& c : cases) {
    const auto targets = list_tunnel_targets("h1", c.verdict, running_with(c.ports, c.running));
    ASSERT_EQ(targets.size(), c.want.size()) << c.ports.dump();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const auto& [ip, port, container_port, protocol, reason] = c.want[i];
      const TunnelTarget& t = targets[i];
      EXPECT_EQ(std::tie(t.host_ip, t.host_port, t.container_port, t.protocol, t.ineligible_reason),
                std::tie(ip, port, container_port, protocol, reason))
          << c.ports.dump() << " #" << i;
      EXPECT_EQ(t.eligible, !reason.has_value());
      EXPECT_EQ(t.host_id, "h1");
      EXPECT_EQ(t.container_id, "c1");
      EXPECT_EQ(t.container_name, std::optional<std::string>("web"));
    }
  }
}

TEST(TunnelTargets, PortMapChoiceAndName) {
  Json live_empty = {{"Name", "/"},
                     {"State", {{"Running", true}}},
                     {"NetworkSettings", {{"Ports", Json::object()}}},
                     {"HostConfig", {{"PortBindings", {{"80/tcp", {bind("", "80")}}}}}}};
  EXPECT_TRUE(list_tunnel_targets("h", std::nullopt, live_empty).empty());
  Json configured = live_empty;
  configured.erase("NetworkSettings");
  const auto targets = list_tunnel_targets("h", std::nullopt, configured);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].container_name, std::nullopt);
  EXPECT_EQ(targets[0].container_id, "");
  EXPECT_TRUE(targets[0].eligible);
  EXPECT_TRUE(list_tunnel_targets("h", std::nullopt, Json{{"Id", "x"}}).empty());
}

TEST(TunnelTargets, SelectionPicksOneOrSaysWhy) {
  const Json ports = {{"8080/tcp", {bind("0.0.0.0", "8080"), bind("::", "8080")}},
                      {"8080/udp", {bind("0.0.0.0", "8080")}},
                      {"9090/udp", {bind("0.0.0.0", "9090"), bind("::", "9090")}},
                      {"7070/tcp", {bind("0.0.0.0", "7070")}},
                      {"7070/udp", {bind("0.0.0.0", "7070")}},
                      {"6060/tcp", {bind("", "6060")}},
                      {"5050/tcp", {bind("0.0.0.0", "5050")}},
                      {"5051/tcp", {bind("0.0.0.0", "5050")}}};
  const auto targets = list_tunnel_targets("h", std::nullopt, running_with(ports));
  auto pick = [&](std::optional<std::string> ip, std::uint16_t port) {
    return select_tunnel_target(targets, TunnelTargetSelector{std::move(ip), port});
  };
  EXPECT_EQ(pick("::", 8080).host_ip, "::");
  EXPECT_EQ(pick("0.0.0.0", 8080).protocol, "tcp");  // the one eligible of two
  EXPECT_EQ(pick(std::nullopt, 7070).protocol, "tcp");
  EXPECT_EQ(pick(std::nullopt, 6060).host_ip, "");
  struct Case {
    std::optional<std::string> ip;
    std::uint16_t port;
    std::string message;
  };
  const std::vector<Case> failures = {
      {std::nullopt, 8080, "invalid param: host port 8080 matches multiple bind IPs; specify hostIp"},
      {std::nullopt, 9090, "invalid param: host port 9090 matches multiple bind IPs or protocols; specify hostIp"},
      {"0.0.0.0", 9091, "invalid param: no tunnel target found for host port 9091"},
      {"0.0.0.0", 6060, "invalid param: no tunnel target found for host port 6060"},
      {"0.0.0.0", 5050, "invalid param: host port 5050 and host IP 0.0.0.0 matched multiple targets"},
  };
  for (const Case& c : failures) EXPECT_EQ(invalid_text([&] { pick(c.ip, c.port); }), c.message) << c.port;
}

TEST(TunnelTargets, BindAddressesHostsAndNetworkModes) {
  const std::vector<std::pair<std::string, std::string>> hosts = {
      {"", "localhost"}, {"0.0.0.0", "localhost"}, {"::", "[::1]"}, {"::1", "[::1]"}, {"127.0.0.5", "127.0.0.5"}};
  for (const auto& [ip, host] : hosts) EXPECT_EQ(format_port_bind_ip(ip), host);
  for (const char* ip : {"localhost", "::ffff:127.0.0.1", "10.0.0.1"}) {
    EXPECT_EQ(invalid_text([&] { format_port_bind_ip(ip); }),
              std::string("invalid param: port bind IP is not loopback: ") + ip);
  }
  using host_resolver::DockerClient;
  EXPECT_EQ(docker_host_ineligibility(DockerClient::local("LOCALHOST")), std::nullopt);
  EXPECT_EQ(docker_host_ineligibility(DockerClient::wsl2("w", 2375)), std::nullopt);
  EXPECT_EQ(docker_host_ineligibility(DockerClient::remote("h", "ssh://u@h")), R::RemoteDockerHost);
  EXPECT_EQ(docker_host_ineligibility(DockerClient::tcp("t", "tcp://LOCALHOST:2375")), std::nullopt);
  EXPECT_EQ(docker_host_ineligibility(DockerClient::tcp("t", "tcp://10.0.0.5:2375")), R::NonLoopbackTcpDockerHost);
  for (const char* mode : {"host", "container:abc", "container:"}) {
    EXPECT_EQ(invalid_text([&] { reject_container_network_mode({{"HostConfig", {{"NetworkMode", mode}}}}); }),
              std::string("invalid param: tunnel targets do not support Docker network mode: ") + mode);
  }
  EXPECT_EQ(invalid_text([] { reject_container_network_mode({{"HostConfig", {{"NetworkMode", "bridge"}}}}); }),
            "no error");
}

TEST(TunnelTargets, PortProbe) {
  EXPECT_EQ(is_local_port_open("10.0.0.1", 80), R::NonLoopbackBindIp);
  // Port 1 on loopback is closed on any machine that runs these tests.
  EXPECT_EQ(is_local_port_open("127.0.0.1", 1), R::WslPortUnreachable);
}

}  // namespace
}  // namespace tidewharf::core::tunnel
