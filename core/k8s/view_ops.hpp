#pragma once

// The Kubernetes reads only the desktop program's views make (no RPC method
// serves them): one pod's summary, the pod metrics, the budgets, quotas,
// limit ranges and autoscalers of a namespace, and the namespaces' rows.
// Each lists or gets once and throws CoreApiError as the other operations
// do (k8s_ops.hpp).

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/autoscaling.hpp"
#include "core/k8s/limits.hpp"
#include "core/k8s/metrics.hpp"
#include "core/k8s/namespace.hpp"
#include "core/k8s/pod.hpp"
#include "core/k8s/policy.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

// The pod as its list row; the namespace as given.
boost::asio::awaitable<K8sPodSummary> get_k8s_pod(api::KubeClient client, std::string ns, std::string name);
// The lists below take the namespace rule of the lists (none, blank or
// "all": every namespace); a 403 is the forbidden answer.
// The metrics API's pod objects; a cluster without that API (404) answers
// as a refusal does.
boost::asio::awaitable<K8sListResponse<K8sPodMetrics>> list_k8s_pod_metrics(api::KubeClient client,
                                                                            std::optional<std::string> ns);
boost::asio::awaitable<K8sListResponse<K8sPdbSummary>> list_k8s_pod_disruption_budgets(
    api::KubeClient client, std::optional<std::string> ns);
boost::asio::awaitable<K8sListResponse<K8sResourceQuotaSummary>> list_k8s_resource_quotas(
    api::KubeClient client, std::optional<std::string> ns);
boost::asio::awaitable<K8sListResponse<K8sLimitRangeSummary>> list_k8s_limit_ranges(api::KubeClient client,
                                                                                    std::optional<std::string> ns);
boost::asio::awaitable<K8sListResponse<K8sHpaSummary>> list_k8s_hpas(api::KubeClient client,
                                                                    std::optional<std::string> ns);
// Every namespace's row, unbounded; a 403 fails as any other failure does.
boost::asio::awaitable<std::vector<K8sNamespaceSummary>> list_k8s_namespace_details(api::KubeClient client);

}  // namespace tidewharf::core::k8s
