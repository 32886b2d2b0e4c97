// Roles, cluster roles and their bindings.

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"

namespace tidewharf::core::k8s {
namespace {

// These four adapters fix the cluster_wide flag, because built_get is handed a builder that takes
// just the object. Pairing a cluster kind with a namespaced adapter would still compile but would
// write "" instead of null for the namespace.
K8sRoleRules namespaced_rules(const Field& role) { return role_rules(role, false); }
K8sRoleRules cluster_rules(const Field& role) { return role_rules(role, true); }
K8sRoleBindingDetail namespaced_binding(const Field& binding) { return role_binding_detail(binding, false); }
K8sRoleBindingDetail cluster_binding(const Field& binding) { return role_binding_detail(binding, true); }

}  // namespace

Op<K8sListResponse<K8sRoleSummary>> list_k8s_roles(KubeClient client, std::string ns) {
  // The namespace exactly as given: "all" names a namespace here.
  co_return co_await bounded_list<K8sRoleSummary>(std::move(client), kinds::roles, std::move(ns), summarize_role);
}

// The parameters are taken by value so that the coroutine frame owns them while it is suspended;
// references could dangle once the caller moves on.
Op<K8sRoleRules> get_k8s_role(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::roles, std::move(ns), std::move(name), namespaced_rules);
}

// Here the namespace is optional and passes through namespace_scope, unlike list_k8s_roles, which
// uses its argument as given.
Op<K8sListResponse<K8sRoleBindingSummary>> list_k8s_role_bindings(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sRoleBindingSummary>(std::move(client), kinds::role_bindings, namespace_scope(ns),
                                                         summarize_role_binding);
}

// A single binding needs an exact namespace, so it is a plain string with no scope translation.
Op<K8sRoleBindingDetail> get_k8s_role_binding(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::role_bindings, std::move(ns), std::move(name),
                               namespaced_binding);
}

// Cluster roles belong to no namespace, so nullopt is passed, and the cluster variant of the
// summary writes null to match.
Op<K8sListResponse<K8sRoleSummary>> list_k8s_cluster_roles(KubeClient client) {
  co_return co_await bounded_list<K8sRoleSummary>(std::move(client), kinds::cluster_roles, std::nullopt,
                                                  summarize_cluster_role);
}

Op<K8sRoleRules> get_k8s_cluster_role(KubeClient client, std::string name) {
  co_return co_await built_get(std::move(client), kinds::cluster_roles, std::nullopt, std::move(name), cluster_rules);
}

// Shares its row type with the namespaced list; the kind and the summarizing function are what
// tell the two apart.
Op<K8sListResponse<K8sRoleBindingSummary>> list_k8s_cluster_role_bindings(KubeClient client) {
  co_return co_await bounded_list<K8sRoleBindingSummary>(std::move(client), kinds::cluster_role_bindings,
                                                         std::nullopt, summarize_cluster_role_binding);
}

// The name alone identifies a cluster-wide binding, hence no namespace parameter.
Op<K8sRoleBindingDetail> get_k8s_cluster_role_binding(KubeClient client, std::string name) {
  co_return co_await built_get(std::move(client), kinds::cluster_role_bindings, std::nullopt, std::move(name),
                               cluster_binding);
}

}  // namespace tidewharf::core::k8s
