/*
 * Routes a Kubernetes RPC request to the operation that serves it. std::visit picks a Call
 * overload by the type of the parameter record; apart from the cluster listing, each overload
 * makes a client from the record's cluster id. Where several operations share one record type, the
 * overload hands over to a switch on the operation code. Records become JSON text, while restarts
 * answer null. Exceptions are not caught here, so they reach whoever awaits handle_k8s_call.
 */
#include "core/k8s/k8s_call.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/pod_logs.hpp"
#include "core/k8s/resource.hpp"
#include "json/record.hpp"

namespace tidewharf::core::k8s {
namespace asio = boost::asio;
using Operation = rpc::K8sRpcRequest::Operation;

namespace {

// The record as its compact text, members in declaration order.
template <class T>
asio::awaitable<json::ValueOrText> written(asio::awaitable<T> operation) {
  // An asio awaitable is lazy: the operation starts only at this co_await. If it throws, nothing
  // is serialized and the exception passes on.
  T result = co_await std::move(operation);
  co_return json::ValueOrText::written(json::to_text(result));
}

// The counterpart of `written` for operations that yield no record. Null means the restart request
// went through; a failure still leaves as an exception.
asio::awaitable<json::ValueOrText> restarted(asio::awaitable<void> operation) {
  co_await std::move(operation);
  co_return json::ValueOrText(nullptr);
}

// The namespaced-list, namespaced-name and cluster-name shapes.
asio::awaitable<json::ValueOrText> namespaced_list(Operation op, KubeClient c, std::optional<std::string> ns) {
  // This function is not a coroutine: the switch runs at the call and returns an awaitable that
  // has not started. Moving `c` and `ns` in every case is fine because only one case runs.
  switch (op) {
    case Operation::list_pods: return written(list_k8s_pods(std::move(c), std::move(ns)));
    case Operation::list_deployments: return written(list_k8s_deployments(std::move(c), std::move(ns)));
    case Operation::list_services: return written(list_k8s_services(std::move(c), std::move(ns)));
    case Operation::list_stateful_sets: return written(list_k8s_stateful_sets(std::move(c), std::move(ns)));
    case Operation::list_daemon_sets: return written(list_k8s_daemon_sets(std::move(c), std::move(ns)));
    case Operation::list_jobs: return written(list_k8s_jobs(std::move(c), std::move(ns)));
    case Operation::list_cron_jobs: return written(list_k8s_cron_jobs(std::move(c), std::move(ns)));
    case Operation::list_replica_sets: return written(list_k8s_replica_sets(std::move(c), std::move(ns)));
    case Operation::list_ingresses: return written(list_k8s_ingresses(std::move(c), std::move(ns)));
    case Operation::list_endpoints: return written(list_k8s_endpoints(std::move(c), std::move(ns)));
    case Operation::list_endpoint_slices: return written(list_k8s_endpoint_slices(std::move(c), std::move(ns)));
    case Operation::list_config_maps: return written(list_k8s_config_maps(std::move(c), std::move(ns)));
    case Operation::list_secrets: return written(list_k8s_secrets(std::move(c), std::move(ns)));
    case Operation::list_pvcs: return written(list_k8s_pvcs(std::move(c), std::move(ns)));
    case Operation::list_service_accounts: return written(list_k8s_service_accounts(std::move(c), std::move(ns)));
    // This operation gets a plain string instead of the optional, so an absent namespace arrives
    // as "" and is no longer distinct from an empty one.
    case Operation::list_roles: return written(list_k8s_roles(std::move(c), ns.value_or("")));
    case Operation::list_role_bindings: return written(list_k8s_role_bindings(std::move(c), std::move(ns)));
    case Operation::list_network_policies: return written(list_k8s_network_policies(std::move(c), std::move(ns)));
    default: break;
  }
  // Operation and parameter record have to belong together. A mismatched pair, such as list_nodes
  // with K8sNamespaceOnlyParams, ends here, and so does a new list operation until it has a case
  // above.
  throw std::logic_error("not a namespaced list");
}

// Serves the operations that address one object by namespace and name. Restarts are among them
// because they take the same parameters; they differ in their wrapper, since restart_k8s_workload
// yields no record.
asio::awaitable<json::ValueOrText> namespaced_get(Operation op, KubeClient c, std::string ns, std::string n) {
  switch (op) {
    case Operation::describe_pod: return written(describe_k8s_pod(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_deployment: return written(get_k8s_deployment(std::move(c), std::move(ns), std::move(n)));
    // One function restarts all three workload kinds, and the plural resource name tells it which.
    // For shop/cart, "deployments" leads to a PATCH of
    // /apis/apps/v1/namespaces/shop/deployments/cart.
    case Operation::restart_deployment:
      return restarted(restart_k8s_workload(std::move(c), "deployments", std::move(ns), std::move(n)));
    case Operation::restart_stateful_set:
      return restarted(restart_k8s_workload(std::move(c), "statefulsets", std::move(ns), std::move(n)));
    case Operation::restart_daemon_set:
      return restarted(restart_k8s_workload(std::move(c), "daemonsets", std::move(ns), std::move(n)));
    case Operation::get_service: return written(get_k8s_service(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_replica_set: return written(get_k8s_replica_set(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_ingress: return written(get_k8s_ingress(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_endpoint: return written(get_k8s_endpoint(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_endpoint_slice:
      return written(get_k8s_endpoint_slice(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_config_map: return written(get_k8s_config_map(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_secret: return written(get_k8s_secret(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_pvc: return written(get_k8s_pvc(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_service_account:
      return written(get_k8s_service_account(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_role: return written(get_k8s_role(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_role_binding: return written(get_k8s_role_binding(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_stateful_set: return written(get_k8s_stateful_set(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_daemon_set: return written(get_k8s_daemon_set(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_job: return written(get_k8s_job(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_cron_job: return written(get_k8s_cron_job(std::move(c), std::move(ns), std::move(n)));
    case Operation::get_network_policy:
      return written(get_k8s_network_policy(std::move(c), std::move(ns), std::move(n)));
    default: break;
  }
  throw std::logic_error("not a namespaced get");
}

// These kinds live outside any namespace in Kubernetes, so there is no scope to pass on.
asio::awaitable<json::ValueOrText> cluster_list(Operation op, KubeClient c) {
  switch (op) {
    case Operation::list_nodes: return written(list_k8s_nodes(std::move(c)));
    case Operation::list_pvs: return written(list_k8s_pvs(std::move(c)));
    case Operation::list_storage_classes: return written(list_k8s_storage_classes(std::move(c)));
    case Operation::list_cluster_roles: return written(list_k8s_cluster_roles(std::move(c)));
    case Operation::list_cluster_role_bindings: return written(list_k8s_cluster_role_bindings(std::move(c)));
    case Operation::list_crds: return written(list_k8s_crds(std::move(c)));
    default: break;
  }
  throw std::logic_error("not a cluster list");
}

// The name alone identifies an object of these kinds within the cluster. As in the functions
// above, the switch runs at the call and the returned awaitable has yet to start.
asio::awaitable<json::ValueOrText> cluster_get(Operation op, KubeClient c, std::string n) {
  switch (op) {
    case Operation::get_pv: return written(get_k8s_pv(std::move(c), std::move(n)));
    case Operation::get_storage_class: return written(get_k8s_storage_class(std::move(c), std::move(n)));
    case Operation::get_cluster_role: return written(get_k8s_cluster_role(std::move(c), std::move(n)));
    case Operation::get_cluster_role_binding:
      return written(get_k8s_cluster_role_binding(std::move(c), std::move(n)));
    case Operation::get_node: return written(get_k8s_node(std::move(c), std::move(n)));
    case Operation::get_crd: return written(get_k8s_crd(std::move(c), std::move(n)));
    default: break;
  }
  throw std::logic_error("not a cluster get");
}

// The call for one parameter record.
struct Call {
  // Read only by the four overloads whose parameter record is shared by several operations. For
  // the others the record's type already settles which operation runs.
  Operation op;

  // The one overload that makes no client: listing the clusters needs no connection to any of
  // them. It is also the only one that is not itself a coroutine; it just returns the awaitable.
  asio::awaitable<json::ValueOrText> operator()(ipc::ListK8sClustersParams) const {
    return written(list_k8s_clusters());
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::ListK8sNamespacesParams p) const {
    // The record is a by-value parameter, so the coroutine's frame owns its strings across each
    // suspension. Moving out the cluster id leaves the other members usable, a pattern the
    // overloads below follow too.
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    co_return co_await written(list_k8s_namespaces(std::move(client)));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sOverviewParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    // A missing namespace becomes "default" here, whereas an empty string is passed on as it is.
    // The list overload below hands a missing namespace over without replacing it.
    co_return co_await written(get_k8s_overview(std::move(client), p.ns.value_or("default")));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sNamespaceOnlyParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    co_return co_await namespaced_list(op, std::move(client), std::move(p.ns));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sNameParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    co_return co_await namespaced_get(op, std::move(client), std::move(p.ns), std::move(p.name));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sEventsParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    // The type and kind end up as terms of the request's field selector, so the API server does
    // the filtering.
    co_return co_await written(
        list_k8s_events(std::move(client), std::move(p.ns), std::move(p.event_type), std::move(p.involved_kind)));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sFetchPodLogsParams p) const {
    // A bad sinceTime fails before any kubeconfig is read.
    K8sPodLogsQuery query = normalize_k8s_fetch_logs_request(std::move(p));
    // The id is not moved, because the whole query, id included, is still to be handed to
    // fetch_k8s_pod_logs.
    KubeClient client = co_await connect_kube_client(query.cluster_id);
    co_return co_await written(fetch_k8s_pod_logs(std::move(client), std::move(query)));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sClusterOnlyParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    co_return co_await cluster_list(op, std::move(client));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sClusterNameParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    co_return co_await cluster_get(op, std::move(client), std::move(p.name));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sApiResourceListParams p) const {
    // The allow-list is fixed; the client is still made, so a bad id or
    // kubeconfig fails this call as it fails the others.
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    (void)client;
    // There is no operation to await, so the text is made directly instead of through `written`.
    co_return json::ValueOrText::written(json::to_text(allowed_api_resource_list()));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sResourceListParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    // The resource to list comes from the request itself, so no switch on `op` is needed.
    co_return co_await written(list_k8s_resource(std::move(client), std::move(p.api_resource), std::move(p.ns)));
  }
  asio::awaitable<json::ValueOrText> operator()(ipc::K8sResourceYamlParams p) const {
    KubeClient client = co_await connect_kube_client(std::move(p.cluster_id));
    co_return co_await written(get_k8s_resource_yaml(std::move(client), std::move(p.api_resource), std::move(p.ns),
                                                     std::move(p.name)));
  }
};

}  // namespace

asio::awaitable<json::ValueOrText> handle_k8s_call(rpc::K8sRpcRequest request) {
  // The chosen overload is a member coroutine that reads `op` through this object, possibly after
  // a suspension. `call` lives in this coroutine's frame, so the overload has to be awaited here;
  // returning its awaitable from a plain function would leave it with a dangling `this`.
  const Call call{request.operation};
  // std::visit needs an overload for each alternative of the params variant, so a new parameter
  // record without one fails to compile.
  co_return co_await std::visit(call, std::move(request.params));
}

}  // namespace tidewharf::core::k8s
