#include "core/k8s/api_discovery.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/async/join_all.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/object.hpp"

namespace tidewharf::core::k8s {

namespace {

namespace asio = boost::asio;

struct GroupVersion {
  std::string group;
  std::string version;
};

asio::awaitable<DiscoveredVersion> fetch_group_version(api::KubeClient client, GroupVersion gv) {
  nlohmann::json resources = co_await api::discovery(std::move(client), gv.group, gv.version);
  co_return discovered_version(gv.group, gv.version, resources);
}

}  // namespace

asio::awaitable<ApiDiscovery> run_api_discovery(api::KubeClient client, std::size_t in_flight) {
  const std::size_t batch_size = std::max<std::size_t>(in_flight, 1);
  ApiDiscovery discovery;
  std::vector<GroupVersion> wanted;
  nlohmann::json groups = co_await api::discovery_root(client, true);
  for (const Field& g : Field(groups)["groups"].items()) {
    const std::string name = g["name"].str_or();
    DiscoveredGroup group;
    if (const Field preferred = g["preferredVersion"]["version"]) group.preferred_version = preferred.str_or();
    const auto versions = g["versions"].items();
    if (versions.empty()) throw api::KubeError::decode("API group `" + name + "` lists no version");
    for (const Field& v : versions) wanted.push_back({name, v["version"].str_or()});
    discovery[name] = std::move(group);
  }
  nlohmann::json core = co_await api::discovery_root(client, false);
  const auto core_versions = Field(core)["versions"].items();
  if (core_versions.empty()) throw api::KubeError::decode("the core API group lists no version");
  DiscoveredGroup core_group;
  core_group.preferred_version = "v1";
  for (const Field& v : core_versions) wanted.push_back({"", v.str_or()});
  discovery[""] = std::move(core_group);

  for (std::size_t start = 0; start < wanted.size(); start += batch_size) {
    std::vector<asio::awaitable<DiscoveredVersion>> batch;
    for (std::size_t i = start; i < std::min(wanted.size(), start + batch_size); ++i)
      batch.push_back(fetch_group_version(client, wanted[i]));
    auto outcomes = co_await async::join_all(std::move(batch));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      // The first failure in listing order is the discovery's.
      DiscoveredVersion version = std::move(outcomes[i].get());
      discovery[wanted[start + i].group].versions.push_back(std::move(version));
    }
  }
  co_return discovery;
}

}  // namespace tidewharf::core::k8s
