// Services, endpoints, endpoint slices and ingresses.

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"

namespace tidewharf::core::k8s {

Op<K8sListResponse<K8sServiceSummary>> list_k8s_services(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sServiceSummary>(std::move(client), kinds::services, namespace_scope(ns),
                                                     summarize_service);
}

Op<K8sServiceDetail> get_k8s_service(KubeClient client, std::string ns, std::string name) {
  co_return co_await detail_with_events(std::move(client), kinds::services, std::move(ns), std::move(name), "Service",
                                        service_detail_from_k8s);
}

Op<K8sListResponse<K8sEndpointsSummary>> list_k8s_endpoints(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sEndpointsSummary>(std::move(client), kinds::endpoints, namespace_scope(ns),
                                                       summarize_endpoints);
}

Op<K8sEndpointsSummary> get_k8s_endpoint(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::endpoints, std::move(ns), std::move(name), summarize_endpoints);
}

Op<K8sListResponse<K8sEndpointSliceSummary>> list_k8s_endpoint_slices(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sEndpointSliceSummary>(std::move(client), kinds::endpoint_slices,
                                                           namespace_scope(ns), summarize_endpoint_slice);
}

Op<K8sEndpointSliceSummary> get_k8s_endpoint_slice(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::endpoint_slices, std::move(ns), std::move(name),
                               summarize_endpoint_slice);
}

Op<K8sListResponse<K8sIngressSummary>> list_k8s_ingresses(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sIngressSummary>(std::move(client), kinds::ingresses, namespace_scope(ns),
                                                     summarize_ingress);
}

Op<K8sIngressDetail> get_k8s_ingress(KubeClient client, std::string ns, std::string name) {
  co_return co_await detail_with_events(std::move(client), kinds::ingresses, std::move(ns), std::move(name), "Ingress",
                                        ingress_detail_from_k8s);
}

}  // namespace tidewharf::core::k8s
