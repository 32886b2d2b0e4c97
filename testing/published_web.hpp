#pragma once

// A busybox web server on the test engine, on a network of its own, with
// port 80 published on the given host addresses (each on a port the engine
// picks, or all on `host_port`). Removed again with its network when the object goes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/test_engine.hpp"

namespace tidewharf::testing {

class PublishedWeb {
 public:
  PublishedWeb(const TestEngine& engine, const std::string& name, const std::vector<std::string>& host_ips,
               const std::string& host_port = "")
      : engine_(engine), name_(name), network_(name + "-net") {
    using Json = nlohmann::json;
    engine_request(engine_, "POST", "/networks/create", Json{{"Name", network_}}.dump());
    Json bindings = Json::array();
    for (const auto& ip : host_ips) bindings.push_back({{"HostIp", ip}, {"HostPort", host_port}});
    const Json body = {{"Image", kTestImage},
                       {"Cmd", {"httpd", "-f", "-p", "80"}},
                       {"ExposedPorts", {{"80/tcp", Json::object()}}},
                       {"HostConfig", {{"NetworkMode", network_}, {"PortBindings", {{"80/tcp", bindings}}}}}};
    const auto created = engine_request(engine_, "POST", "/containers/create?name=" + name_, body.dump());
    if (created.status != 201) {
      ADD_FAILURE() << "create " << name_ << ": " << created.body;
      return;
    }
    id_ = Json::parse(created.body)["Id"];
    EXPECT_EQ(engine_request(engine_, "POST", "/containers/" + id_ + "/start").status, 204);
    const Json inspect = Json::parse(engine_request(engine_, "GET", "/containers/" + id_ + "/json").body);
    for (const Json& binding : inspect["NetworkSettings"]["Ports"]["80/tcp"]) {
      ports_[binding["HostIp"].get<std::string>()] =
          static_cast<std::uint16_t>(std::stoi(binding["HostPort"].get<std::string>()));
    }
  }
  ~PublishedWeb() {
    engine_request(engine_, "DELETE", "/containers/" + name_ + "?force=true");
    engine_request(engine_, "DELETE", "/networks/" + network_);
  }
  PublishedWeb(const PublishedWeb&) = delete;
  PublishedWeb& operator=(const PublishedWeb&) = delete;

  const std::string& name() const { return name_; }
  const std::string& id() const { return id_; }
  // The host port published on `host_ip`; 0 when there is none.
  std::uint16_t port(const std::string& host_ip) const {
    auto it = ports_.find(host_ip);
    return it == ports_.end() ? 0 : it->second;
  }

 private:
  TestEngine engine_;
  std::string name_, network_, id_;
  std::map<std::string, std::uint16_t> ports_;
};

}  // namespace tidewharf::testing
