// Services, endpoints, endpoint slices, ingresses and network policies.

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::k8s {

// The row builder is passed as a function, so this call only chooses the kind, the scope and the
// conversion.
Op<K8sListResponse<K8sServiceSummary>> list_k8s_services(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sServiceSummary>(std::move(client), kinds::services, namespace_scope(ns),
                                                     summarize_service);
}

// The "Service" text is the kind name that goes with the events lookup, and the builder receives
// the object together with those events.
Op<K8sServiceDetail> get_k8s_service(KubeClient client, std::string ns, std::string name) {
  co_return co_await detail_with_events(std::move(client), kinds::services, std::move(ns), std::move(name), "Service",
                                        service_detail_from_k8s);
}

// Takes the same path as the service list, with the Endpoints kind and its row builder.
Op<K8sListResponse<K8sEndpointsSummary>> list_k8s_endpoints(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sEndpointsSummary>(std::move(client), kinds::endpoints, namespace_scope(ns),
                                                       summarize_endpoints);
}

// The builder takes the object alone, so no events are involved; a single object and a list row
// have the same shape.
Op<K8sEndpointsSummary> get_k8s_endpoint(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::endpoints, std::move(ns), std::move(name), summarize_endpoints);
}

// The row type is named explicitly and must match what the builder returns.
Op<K8sListResponse<K8sEndpointSliceSummary>> list_k8s_endpoint_slices(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sEndpointSliceSummary>(std::move(client), kinds::endpoint_slices,
                                                           namespace_scope(ns), summarize_endpoint_slice);
}

// Uses the list's row builder, so the counts follow the same readiness rule in both answers.
Op<K8sEndpointSliceSummary> get_k8s_endpoint_slice(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::endpoint_slices, std::move(ns), std::move(name),
                               summarize_endpoint_slice);
}

Op<K8sListResponse<K8sIngressSummary>> list_k8s_ingresses(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sIngressSummary>(std::move(client), kinds::ingresses, namespace_scope(ns),
                                                     summarize_ingress);
}

// Pairs the ingress with its events as the service detail does, under the kind name "Ingress".
Op<K8sIngressDetail> get_k8s_ingress(KubeClient client, std::string ns, std::string name) {
  co_return co_await detail_with_events(std::move(client), kinds::ingresses, std::move(ns), std::move(name), "Ingress",
                                        ingress_detail_from_k8s);
}

namespace {

// The pods a policy's selection is judged on, listed once per call: the
// namespace's as given, or every namespace's for none or "all". They only
// add the selected pods, so when they cannot be listed (a refusal too) the
// policies are still answered, with the selection unknown.
Op<std::optional<std::vector<nlohmann::json>>> list_pods_for_policy_selection(KubeClient client, OptText ns) {
  // The single-policy call hands over its namespace as it came, so "all" can arrive here and would
  // otherwise be taken for a namespace of that name.
  if (ns && *ns == "all") ns.reset();
  try {
    ListParams every_pod;
    nlohmann::json reply = co_await api::list_objects(std::move(client), kinds::pods, std::move(ns), std::move(every_pod));
    co_return list_items(std::move(reply));
  } catch (const api::KubeError& e) {
    // Only the cluster's own errors are absorbed. The log line is the one trace of the cause, as
    // the caller just sees that there are no pods to judge by; other exceptions go on to the
    // caller.
    platform::module_logger("core.k8s")->warn("network policies answered without their pods: {}", e.what());
  }
  // None means the pods are unknown. An empty list would mean that there are none, and the summary
  // must be able to tell the two apart.
  co_return std::nullopt;
}

}  // namespace

// Needs two requests in order, policies first and then pods, where only the first decides whether
// there is an answer. The client and the scope are passed on without a move because both requests
// use them.
Op<K8sListResponse<K8sNetworkPolicySummary>> list_k8s_network_policies(KubeClient client, OptText ns) {
  OptText scope = namespace_scope(ns);
  std::optional<std::vector<nlohmann::json>> policies =
      co_await list_unless_forbidden(client, kinds::network_policies, scope);
  // No value stands for a refused list and ends the call before the pods are asked for; an empty
  // list is a normal answer and goes on.
  if (!policies) co_return forbidden_list_response<K8sNetworkPolicySummary>();
  // Asked for even when there is no policy; one pass over them per policy.
  std::optional<std::vector<nlohmann::json>> pods = co_await list_pods_for_policy_selection(client, scope);
  std::vector<K8sNetworkPolicySummary> rows;
  rows.reserve(policies->size());
  // Every policy is judged on the same pod list, so the rows agree with each other and the number
  // of requests does not grow with the policies.
  for (const auto& policy : *policies) rows.push_back(summarize_network_policy(Field(policy), pods));
  co_return bound_list_response(std::move(rows));
}

// The policy comes first, so an error in fetching it ends the call before any pods are listed. A
// failed pod list, by contrast, still gives a summary.
Op<K8sNetworkPolicySummary> get_k8s_network_policy(KubeClient client, std::string ns, std::string name) {
  nlohmann::json policy = co_await get_or_fail(client, kinds::network_policies, ns, name);
  std::optional<std::vector<nlohmann::json>> pods = co_await list_pods_for_policy_selection(client, ns);
  co_return summarize_network_policy(Field(policy), pods);
}

}  // namespace tidewharf::core::k8s
