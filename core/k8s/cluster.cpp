/*
 * Turns cluster ids into typed references and back into a context name, reads k3d's JSON listing,
 * and merges k3d clusters and kubeconfig contexts into one sorted catalogue. The two prefixes
 * below tie these together: build_cluster_catalog writes them in front of names, and
 * parse_cluster_id tells the two forms apart by them.
 */
#include "core/k8s/cluster.hpp"

#include "core/error/core_api_error.hpp"
#include "core/k8s/sort.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

TIDEWHARF_CORE_K8S_CLUSTER_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {
constexpr std::string_view k3d_prefix = "k3d-";
constexpr std::string_view kubeconfig_prefix = "kubeconfig:";
}  // namespace

// Both alternatives have a `context` member, so one generic lambda serves them. The result refers
// into `ref` and must not outlive it.
const std::string& cluster_context(const K8sClusterRef& ref) {
  return std::visit([](const auto& r) -> const std::string& { return r.context; }, ref);
}

K8sClusterRef parse_cluster_id(std::string_view id) {
  const std::string quoted = "`" + std::string(id) + "`";
  if (id.starts_with(k3d_prefix)) {
    if (id.size() == k3d_prefix.size()) {
      throw error::CoreApiError::invalid_param("invalid cluster id " + quoted + ": missing k3d cluster name");
    }
    // The context keeps the prefix: `k3d-dev` gives the name `dev` and the context `k3d-dev`.
    return K3dCluster{std::string(id.substr(k3d_prefix.size())), std::string(id)};
  }
  if (id.starts_with(kubeconfig_prefix)) {
    if (id.size() == kubeconfig_prefix.size()) {
      throw error::CoreApiError::invalid_param("invalid cluster id " + quoted + ": missing kubeconfig context name");
    }
    // Only the leading prefix is cut, so `kubeconfig:a:b` names the context `a:b`.
    return KubeconfigContext{std::string(id.substr(kubeconfig_prefix.size()))};
  }
  throw error::CoreApiError::other("unknown cluster id " + quoted);
}

std::vector<K3dClusterState> read_k3d_cluster_rows(std::string_view output) {
  const nlohmann::json value = json::parse(output);
  if (!value.is_array()) throw json::Error(json::Error::Category::Data, "invalid type: expected a sequence");
  std::vector<K3dClusterState> clusters;
  clusters.reserve(value.size());
  for (const auto& element : value) {
    K3dClusterState state;
    // An element that is no object still yields a row, with an empty name and not running.
    if (element.is_object()) {
      auto name = element.find("name");
      if (name != element.end() && name->is_string()) state.name = name->get<std::string>();
      auto servers = element.find("serversRunning");
      if (servers != element.end() && servers->is_number_integer()) {
        // Unsigned numbers are compared as unsigned: 18446744073709551615 read as signed would
        // turn into -1.
        state.running = servers->is_number_unsigned()
                            ? servers->get<std::uint64_t>() > 0 &&
                                  servers->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                            : servers->get<std::int64_t>() > 0;
      }
    }
    clusters.push_back(std::move(state));
  }
  return clusters;
}

std::vector<K8sClusterSummary> build_cluster_catalog(const std::vector<K3dClusterState>& k3d_clusters,
                                                     const std::vector<std::string>& contexts) {
  std::vector<K8sClusterSummary> rows;
  for (const auto& c : k3d_clusters) {
    const std::string id = std::string(k3d_prefix) + c.name;
    rows.push_back({id, c.name, "k3d", c.running ? "running" : "stopped", id});
  }
  for (const auto& context : contexts) {
    rows.push_back({std::string(kubeconfig_prefix) + context, context, "kubeconfig", "available", context});
  }
  // `3` sorts before `u`, so the k3d rows stay ahead of the kubeconfig rows.
  stable_sort_by(rows, [](const K8sClusterSummary& r) -> const std::string& { return r.id; });
  return rows;
}

}  // namespace tidewharf::core::k8s
