// The cluster overview: seven lists at once, judged once all have ended.

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/join.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/overview.hpp"

namespace tidewharf::core::k8s {

namespace {

const api::ResourceType kNodeMetrics{"metrics.k8s.io", "v1beta1", "nodes", false};

}  // namespace

Op<K8sOverview> get_k8s_overview(KubeClient client, OptText ns) {
  // Only the events follow the namespace; the rest covers the cluster.
  OverviewQueries queries{
      api::list_objects(client, kinds::nodes, std::nullopt, {}),
      api::list_objects(client, kinds::pods, std::nullopt, {}),
      api::list_objects(client, kinds::deployments, std::nullopt, {}),
      api::list_objects(client, kinds::services, std::nullopt, {}),
      api::list_objects(client, kinds::namespaces, std::nullopt, {}),
      api::list_objects(client, kinds::events, namespace_scope(ns), {}),
      api::list_objects(client, kNodeMetrics, std::nullopt, {}),
  };
  OverviewResults results = co_await join_overview_queries(std::move(queries));
  std::vector<nlohmann::json> nodes, pods, deployments, services, namespaces, events;
  try {
    // In table order: the first failed list is the one reported.
    nodes = list_items(std::move(results.nodes.get()));
    pods = list_items(std::move(results.pods.get()));
    deployments = list_items(std::move(results.deployments.get()));
    services = list_items(std::move(results.services.get()));
    namespaces = list_items(std::move(results.namespaces.get()));
    events = list_items(std::move(results.events.get()));
  } catch (const api::KubeError& e) {
    throw client_error(e);
  }
  // The metrics API is optional (often not installed): without its answer
  // the overview simply has no usage figures.
  std::vector<nlohmann::json> metrics_items;
  std::optional<std::vector<Field>> metrics;
  if (results.node_metrics.ok()) {
    metrics_items = list_items(std::move(*results.node_metrics.value));
    metrics = fields_of(metrics_items);
  }
  co_return build_overview(fields_of(nodes), fields_of(pods), fields_of(deployments), services.size(),
                           namespaces.size(), fields_of(events), metrics);
}

}  // namespace tidewharf::core::k8s
