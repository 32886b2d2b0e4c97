#include "gui/commands/container/recreate_ports.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/error/command_error.hpp"
#include "gui/commands/container/recreate_flow.hpp"

namespace tidewharf::gui::commands {
namespace {

using Exposures = std::vector<PortExposureSpec>;

TEST(RecreatePortRecords, ReadByTheirRules) {
  struct Case {
    std::string json;
    std::optional<Exposures> read;
    std::string error;  // part of the refusal when not read
  };
  const std::vector<Case> cases = {
      {R"([{"container_port":80,"protocol":"tcp","bindings":[{"host_ip":"127.0.0.1","host_port":"8080"}],"x":1}])",
       Exposures{{80, "tcp", {{"127.0.0.1", "8080"}}}},
       {}},
      {R"([[443,"udp",[["::1",null],{}]]])", Exposures{{443, "udp", {{"::1", std::nullopt}, {}}}}, {}},
      {R"([{"container_port":0,"protocol":"TCP","bindings":[{"host_ip":null}]}])",
       Exposures{{0, "TCP", {{}}}},
       {}},
      {"[]", Exposures{}, {}},
      {R"([{"container_port":80,"protocol":"tcp"}])", std::nullopt, "missing field `bindings`"},
      {R"([{"protocol":"tcp","bindings":[]}])", std::nullopt, "missing field `container_port`"},
      {R"([{"container_port":80,"bindings":[]}])", std::nullopt, "missing field `protocol`"},
      {R"([{"container_port":70000,"protocol":"tcp","bindings":[]}])", std::nullopt, "70000"},
      {R"([{"container_port":-1,"protocol":"tcp","bindings":[]}])", std::nullopt, "-1"},
      {R"([{"container_port":80.5,"protocol":"tcp","bindings":[]}])", std::nullopt, "80.5"},
      {R"([{"container_port":80,"protocol":null,"bindings":[]}])", std::nullopt, "null"},
      {R"([{"container_port":80,"protocol":"tcp","bindings":null}])", std::nullopt, "null"},
      {R"([{"container_port":80,"protocol":"tcp","bindings":[{"host_port":8080}]}])", std::nullopt, "8080"},
      {R"([[80,"tcp"]])", std::nullopt, "invalid length 2, expected struct PortExposureSpec with 3 elements"},
      {R"([[80,"tcp",[["a"]]]])", std::nullopt, "invalid length 1, expected struct HostBindingSpec with 2 elements"},
      {R"([[80,"tcp",[],1]])", std::nullopt, "invalid length 4, expected fewer elements in array"},
      {"null", std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    const auto value = nlohmann::json::parse(c.json);
    if (c.read) {
      EXPECT_EQ(json::read_value<Exposures>(value), *c.read) << c.json;
      continue;
    }
    try {
      (void)json::read_value<Exposures>(value);
      ADD_FAILURE() << "read: " << c.json;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.json << ": " << e.what();
    }
  }
}

TEST(RecreatePortCheck, RefusesTheFirstProblemInListOrder) {
  const auto tcp = [](std::uint16_t port, std::vector<HostBindingSpec> bindings = {}) {
    return PortExposureSpec{port, "tcp", std::move(bindings)};
  };
  const auto on = [](std::optional<std::string> ip, std::optional<std::string> port) {
    return HostBindingSpec{std::move(ip), std::move(port)};
  };
  struct Case {
    Exposures exposures;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{tcp(80, {on(std::nullopt, "8080")}), {53, "UDP", {on("0.0.0.0", " 53 ")}}}, ""},
      // Absent and blank host ports are neither tested nor counted.
      {{tcp(80, {on(std::nullopt, std::nullopt), on(std::nullopt, "  ")}), tcp(81, {on(std::nullopt, "")})}, ""},
      {{tcp(80, {on(std::nullopt, "+65535")})}, ""},
      {{tcp(0)}, "Invalid container port: 0"},
      {{{80, "sctp", {}}}, "Invalid protocol: sctp"},
      {{{80, "Tcp ", {}}}, "Invalid protocol: Tcp "},
      {{tcp(80), {80, "TCP", {}}}, "Duplicate port exposure: 80/tcp"},
      {{tcp(80), {80, "udp", {}}}, ""},
      {{tcp(80, {on(std::nullopt, "0")})}, "Invalid host port: 0"},
      {{tcp(80, {on(std::nullopt, "65536")})}, "Invalid host port: 65536"},
      {{tcp(80, {on(std::nullopt, "abc")})}, "Invalid host port: abc"},
      {{tcp(80, {on(std::nullopt, "++1")})}, "Invalid host port: ++1"},
      {{tcp(80, {on(std::nullopt, " 8x ")})}, "Invalid host port:  8x "},
      {{tcp(80, {on(std::nullopt, "8080")}), tcp(81, {on(std::nullopt, "8080")})},
       "Duplicate host binding: :8080/tcp"},
      {{tcp(80, {on("127.0.0.1", "8080"), on("127.0.0.1", " 8080")})}, "Duplicate host binding: 127.0.0.1:8080/tcp"},
      {{tcp(80, {on("127.0.0.1", "8080")}), tcp(81, {on("127.0.0.2", "8080")}), {82, "udp", {on("127.0.0.1", "8080")}}},
       ""},
      // The first problem wins.
      {{tcp(80, {on(std::nullopt, "x")}), tcp(0)}, "Invalid host port: x"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    try {
      validate_port_exposures(c.exposures);
      EXPECT_EQ(c.error, "") << "case " << i;
    } catch (const core::error::CommandError& e) {
      EXPECT_EQ(e.kind(), core::error::CommandError::Kind::Other) << "case " << i;
      EXPECT_EQ(e.message(), c.error) << "case " << i;
    }
  }
}

TEST(RecreatePortMaps, KeysInLowerCaseAndBindingsAsGiven) {
  const Exposures exposures = {
      {8080, "TCP", {{std::nullopt, " 81 "}, {"127.0.0.1", std::nullopt}}},
      {53, "udp", {}},
  };
  const auto maps = port_exposure_maps(exposures);
  EXPECT_EQ(maps.exposed_ports, nlohmann::json::parse(R"({"8080/tcp":{},"53/udp":{}})"));
  EXPECT_EQ(maps.port_bindings,
            nlohmann::json::parse(R"({"8080/tcp":[{"HostIp":"","HostPort":" 81 "},{"HostIp":"127.0.0.1","HostPort":""}]})"));
  const auto none = port_exposure_maps({});
  EXPECT_TRUE(none.exposed_ports.empty());
  EXPECT_TRUE(none.port_bindings.empty());
}

TEST(RecreateProgressRecords, WriteEveryKeyNullWhenAbsent) {
  const ContainerUpgradeProgress plain{ContainerUpgradeStep::BackingUp, "Stopping container", std::nullopt,
                                       std::nullopt};
  EXPECT_EQ(json::to_text(plain),
            R"({"step":"BackingUp","message":"Stopping container","pull_progress":null,"result":null})");
  const ContainerUpgradeProgress pulled{
      ContainerUpgradeStep::PullingImage, "", UpgradePullProgress{std::nullopt, "[=>]", ipc::PullProgressDetail{1, std::nullopt}, "l1", std::nullopt},
      std::nullopt};
  EXPECT_EQ(json::to_text(pulled),
            R"({"step":"PullingImage","message":"","pull_progress":{"status":null,"progress":"[=>]",)"
            R"("progressDetail":{"current":1,"total":null},"id":"l1","error":null},"result":null})");
  const ContainerUpgradeProgress done{ContainerUpgradeStep::Done, "Upgrade complete", std::nullopt,
                                      ContainerUpgradeResult{"abc", std::nullopt}};
  EXPECT_EQ(json::to_text(done), R"({"step":"Done","message":"Upgrade complete","pull_progress":null,)"
                                 R"("result":{"new_container_id":"abc","backup_container_name":null}})");
}

TEST(RecreateNames, BackupEndsInFourteenDigitsOfLocalTime) {
  const std::string name = recreate_backup_name("web", std::time(nullptr));
  EXPECT_TRUE(std::regex_match(name, std::regex("web-bak-20[0-9]{12}"))) << name;
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 0;
  noon.tm_mday = 2;
  noon.tm_hour = 3;
  noon.tm_min = 4;
  noon.tm_sec = 5;
  noon.tm_isdst = -1;
  EXPECT_EQ(recreate_backup_name("a", std::mktime(&noon)), "a-bak-20260102030405");
  EXPECT_EQ(recreate_temporary_name("web"), "web-upgrade-tmp");
}

TEST(RecreateInspection, TakesItsValuesOrTheirDefaults) {
  const auto old = read_inspected_container(nlohmann::json::parse(
      R"({"Name":"//web","State":{"Running":true},"HostConfig":{"AutoRemove":true,"NetworkMode":"front"},)"
      R"("Config":{"Image":"app:1"},"NetworkSettings":{"Networks":{"front":{"Aliases":["w"]}}}})"));
  EXPECT_EQ(old.name, "web");
  EXPECT_TRUE(old.running);
  EXPECT_TRUE(old.auto_remove);
  EXPECT_EQ(old.network_mode, "front");
  EXPECT_EQ(configured_image(old.config), "app:1");
  const auto bare = read_inspected_container(nlohmann::json::parse(R"({"State":{"Running":"yes"},"Config":null})"));
  EXPECT_EQ(bare.name, "");
  EXPECT_FALSE(bare.running);
  EXPECT_FALSE(bare.auto_remove);
  EXPECT_EQ(bare.config, nlohmann::json::object());
  EXPECT_EQ(bare.networks, nlohmann::json::object());
  EXPECT_FALSE(bare.network_mode);
  EXPECT_EQ(configured_image(bare.config), "");
}

TEST(RecreateCreateBody, KeepsTheOldConfigurationBeyondWhatChanges) {
  const auto old = read_inspected_container(nlohmann::json::parse(R"({
    "Name": "/web",
    "Config": {"Hostname": "h1", "Env": ["A=1"], "Cmd": ["sleep", "9"], "Image": "app:1", "Labels": {"k": "v"},
               "ExposedPorts": {"80/tcp": {}}},
    "HostConfig": {"AutoRemove": false, "NetworkMode": "front", "RestartPolicy": {"Name": "always"},
                   "PortBindings": {"80/tcp": [{"HostIp": "", "HostPort": "8080"}]}},
    "NetworkSettings": {"Networks": {"front": {"Aliases": ["w"], "IPAMConfig": null}, "back": {}}}})"));
  const auto upgraded = recreate_create_body(old, "app:2", nullptr);
  EXPECT_EQ(upgraded, nlohmann::json::parse(R"({
    "Hostname": "h1", "Env": ["A=1"], "Cmd": ["sleep", "9"], "Image": "app:2", "Labels": {"k": "v"},
    "ExposedPorts": {"80/tcp": {}},
    "HostConfig": {"AutoRemove": false, "NetworkMode": "front", "RestartPolicy": {"Name": "always"},
                   "PortBindings": {"80/tcp": [{"HostIp": "", "HostPort": "8080"}]}},
    "NetworkingConfig": {"EndpointsConfig": {"front": {"Aliases": ["w"], "IPAMConfig": null}}}})"));

  const RecreatePortExposures none{};
  const auto unpublished = recreate_create_body(old, "app:1", &none);
  EXPECT_FALSE(unpublished.contains("ExposedPorts"));
  EXPECT_FALSE(unpublished["HostConfig"].contains("PortBindings"));
  EXPECT_EQ(unpublished["HostConfig"]["RestartPolicy"]["Name"], "always");

  const RecreatePortExposures other{{{9000, "udp", {{std::nullopt, "9"}}}}};
  const auto moved = recreate_create_body(old, "app:1", &other);
  EXPECT_EQ(moved["ExposedPorts"], nlohmann::json::parse(R"({"9000/udp":{}})"));
  EXPECT_EQ(moved["HostConfig"]["PortBindings"], nlohmann::json::parse(R"({"9000/udp":[{"HostIp":"","HostPort":"9"}]})"));

  // A network mode that names none of the networks sends no endpoints.
  auto defaulted = old;
  defaulted.network_mode = "default";
  EXPECT_FALSE(recreate_create_body(defaulted, "app:2", nullptr).contains("NetworkingConfig"));
  defaulted.network_mode.reset();
  EXPECT_FALSE(recreate_create_body(defaulted, "app:2", nullptr).contains("NetworkingConfig"));
}

}  // namespace
}  // namespace tidewharf::gui::commands
