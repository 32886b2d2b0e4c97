/*
 * Performs single Kubernetes reads and turns the returned objects into summary rows. The
 * namespaced lists differ only in resource kind and row function: namespace_scope interprets the
 * caller's namespace, and bounded_list fetches and builds the response. The pod read goes through
 * built_get, while the namespace list uses list_or_fail and builds its rows here.
 */
#include "core/k8s/view_ops.hpp"

#include "core/k8s/kube_ops.hpp"

namespace tidewharf::core::k8s {

// The arguments are taken by value, so the coroutine frame owns them while it is suspended; they
// are then moved on.
boost::asio::awaitable<K8sPodSummary> get_k8s_pod(api::KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::pods, std::move(ns), std::move(name), pod_summary_from_k8s);
}

boost::asio::awaitable<K8sListResponse<K8sPodMetrics>> list_k8s_pod_metrics(api::KubeClient client,
                                                                            std::optional<std::string> ns) {
  // The metrics resource is described at run time from its API reference, where the other reads
  // use a constant from kinds.
  const ApiResourceRef metrics = pod_metrics_api_resource();
  api::ResourceType type{metrics.group, metrics.version, metrics.plural, true};
  // summarize_pod_metrics takes the raw JSON, not a Field, so the lambda unwraps it.
  auto row = [](const Field& object) { return summarize_pod_metrics(*object.get()); };
  // Of the lists here, this one alone passes a final true, and it alone has the rule that a
  // missing API answers as a refusal.
  co_return co_await bounded_list<K8sPodMetrics>(std::move(client), std::move(type), namespace_scope(ns), row, true);
}

boost::asio::awaitable<K8sListResponse<K8sPdbSummary>> list_k8s_pod_disruption_budgets(
    api::KubeClient client, std::optional<std::string> ns) {
  co_return co_await bounded_list<K8sPdbSummary>(std::move(client), kinds::pod_disruption_budgets, namespace_scope(ns),
                                                 summarize_pod_disruption_budget);
}

boost::asio::awaitable<K8sListResponse<K8sResourceQuotaSummary>> list_k8s_resource_quotas(
    api::KubeClient client, std::optional<std::string> ns) {
  co_return co_await bounded_list<K8sResourceQuotaSummary>(std::move(client), kinds::resource_quotas,
                                                           namespace_scope(ns), summarize_resource_quota);
}

boost::asio::awaitable<K8sListResponse<K8sLimitRangeSummary>> list_k8s_limit_ranges(api::KubeClient client,
                                                                                    std::optional<std::string> ns) {
  co_return co_await bounded_list<K8sLimitRangeSummary>(std::move(client), kinds::limit_ranges, namespace_scope(ns),
                                                        summarize_limit_range);
}

boost::asio::awaitable<K8sListResponse<K8sHpaSummary>> list_k8s_hpas(api::KubeClient client,
                                                                    std::optional<std::string> ns) {
  co_return co_await bounded_list<K8sHpaSummary>(std::move(client), kinds::hpas, namespace_scope(ns), summarize_hpa);
}

boost::asio::awaitable<std::vector<K8sNamespaceSummary>> list_k8s_namespace_details(api::KubeClient client) {
  // The items stay in this local while the Field views below read them.
  const std::vector<nlohmann::json> items = co_await list_or_fail(std::move(client), kinds::namespaces, std::nullopt);
  std::vector<K8sNamespaceSummary> rows;
  rows.reserve(items.size());
  for (const auto& item : items) rows.push_back(summarize_namespace(Field(item)));
  co_return rows;
}

}  // namespace tidewharf::core::k8s
