// Nodes, persistent volumes and their claims, storage classes.

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"

namespace tidewharf::core::k8s {
namespace {

// The pods mounting each claim; a failed pod list (a refusal too) is an
// empty index, the claims still answered.
Op<PvcPodIndex> collect_pvc_attached_pods(KubeClient client, OptText ns) {
  // The word "all" is turned into no namespace, which asks for the pods of the whole cluster. The
  // index keys carry the namespace, so equal claim names in different namespaces stay apart.
  if (ns && *ns == "all") ns.reset();
  // Only KubeError is absorbed here; an exception of another type still reaches the caller.
  try {
    ListParams every_pod;
    nlohmann::json pods = co_await api::list_objects(std::move(client), kinds::pods, std::move(ns), std::move(every_pod));
    co_return index_pods_by_claim_name(list_items(std::move(pods)));
  } catch (const api::KubeError&) {
    co_return PvcPodIndex{};
  }
}

}  // namespace

// Nodes belong to no namespace, hence the nullopt; volumes and storage classes are listed the same
// way.
Op<K8sListResponse<K8sNodeSummary>> list_k8s_nodes(KubeClient client) {
  co_return co_await bounded_list<K8sNodeSummary>(std::move(client), kinds::nodes, std::nullopt, summarize_node);
}

Op<K8sNodeDetail> get_k8s_node(KubeClient client, std::string name) {
  // The node comes first and a failure here ends the call, so nothing else is asked for. The
  // client is copied because two more requests follow.
  nlohmann::json node = co_await get_or_fail(client, kinds::nodes, std::nullopt, name);
  // The pods and events are extras: a failed list (a refusal too) shows as
  // none, the node still answered.
  std::optional<std::vector<nlohmann::json>> pods;
  // Kept optional so that node_detail_from_k8s can tell a failed list (no value) from a list that
  // came back empty.
  std::optional<std::vector<nlohmann::json>> events;
  try {
    nlohmann::json reply = co_await api::list_objects(client, kinds::pods, std::nullopt, node_pods_field_selector(name));
    pods = list_items(std::move(reply));
  } catch (const api::KubeError&) {
    pods.reset();
  }
  // A separate try from the one for pods, so losing one list does not lose the other.
  try {
    nlohmann::json reply =
        co_await api::list_objects(client, kinds::events, std::nullopt, node_events_field_selector(name));
    events = list_items(std::move(reply));
  } catch (const api::KubeError&) {
    events.reset();
  }
  std::optional<std::vector<Field>> pod_fields;
  if (pods) pod_fields = fields_of(*pods);
  std::optional<std::vector<Field>> event_fields;
  if (events) event_fields = fields_of(*events);
  co_return node_detail_from_k8s(Field(node), pod_fields, event_fields);
}

Op<K8sListResponse<K8sPvSummary>> list_k8s_pvs(KubeClient client) {
  co_return co_await bounded_list<K8sPvSummary>(std::move(client), kinds::pvs, std::nullopt, summarize_pv);
}

// Passes pv_detail_from_k8s as the builder, where the list above passes summarize_pv.
Op<K8sPvDetail> get_k8s_pv(KubeClient client, std::string name) {
  co_return co_await built_get(std::move(client), kinds::pvs, std::nullopt, std::move(name), pv_detail_from_k8s);
}

Op<K8sListResponse<K8sStorageClassSummary>> list_k8s_storage_classes(KubeClient client) {
  co_return co_await bounded_list<K8sStorageClassSummary>(std::move(client), kinds::storage_classes, std::nullopt,
                                                          summarize_storage_class);
}

// Uses the same builder as the list, so a single class and its row have the same members.
Op<K8sStorageClassSummary> get_k8s_storage_class(KubeClient client, std::string name) {
  co_return co_await built_get(std::move(client), kinds::storage_classes, std::nullopt, std::move(name),
                               summarize_storage_class);
}

// Makes two requests, claims and then pods, and joins them in memory through the index, rather
// than asking for pods once per claim.
Op<K8sListResponse<K8sPvcSummary>> list_k8s_pvcs(KubeClient client, OptText ns) {
  OptText scope = namespace_scope(ns);
  std::optional<nlohmann::json> reply;
  try {
    ListParams every_claim;
    reply = co_await api::list_objects(client, kinds::pvcs, scope, std::move(every_claim));
  } catch (const api::KubeError& e) {
    // A refusal becomes a list response of its own instead of an error; other API failures are
    // rethrown through client_error. Either way the pods are never requested.
    if (is_forbidden(e)) co_return forbidden_list_response<K8sPvcSummary>();
    throw client_error(e);
  }
  // Uses the same scope as the claims, so the index covers the namespaces the rows come from. A
  // failure of this list leaves the rows with no pods.
  PvcPodIndex index = co_await collect_pvc_attached_pods(client, scope);
  std::vector<nlohmann::json> claims = list_items(std::move(*reply));
  std::vector<K8sPvcSummary> rows;
  rows.reserve(claims.size());
  for (const auto& claim : claims) rows.push_back(summarize_pvc(Field(claim), attached_pods_of(Field(claim), index)));
  // The bound is applied after all rows are built.
  co_return bound_list_response(std::move(rows));
}

// Pods are listed in the claim's namespace only, which is enough because a pod can mount claims
// only from its own namespace.
Op<K8sPvcSummary> get_k8s_pvc(KubeClient client, std::string ns, std::string name) {
  nlohmann::json claim = co_await get_or_fail(client, kinds::pvcs, ns, name);
  PvcPodIndex index = co_await collect_pvc_attached_pods(client, ns);
  // Looks up by the requested namespace and name, the same pair the index uses as its key; no
  // entry means no pod mounts the claim.
  auto found = index.find({ns, name});
  co_return summarize_pvc(Field(claim), found == index.end() ? std::vector<K8sNamespacedName>{} : found->second);
}

}  // namespace tidewharf::core::k8s
