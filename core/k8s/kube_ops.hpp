#pragma once

// What every Kubernetes operation shares: the client of a cluster id, and
// the rules the operations name (the namespace scope, the forbidden list,
// the client error, list mapping and bounding, the object events query).

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/core_api_error.hpp"
#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/request_path.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/object.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

// Reads the kubeconfig (at each call) and builds the client of the id's
// context. Throws CoreApiError: the id's own errors, then "failed to read
// kubeconfig: ", "failed to load kubeconfig context: " (an exec plugin that
// fails included) or "failed to build kube client: " with the description.
boost::asio::awaitable<api::KubeClient> connect_kube_client(std::string cluster_id);

// Absent, blank after trimming, or exactly "all": every namespace (none);
// else the trimmed text.
std::optional<std::string> namespace_scope(const std::optional<std::string>& ns);

// The client error rule: a failure of the client as `Other` with its text.
error::CoreApiError client_error(const std::exception& e);

// Whether the failure is the API server's 403.
bool is_forbidden(const api::KubeError& e);

// The items of a list reply (an empty list when it has none).
std::vector<nlohmann::json> list_items(nlohmann::json reply);

// Views of the items for the row and detail builders.
std::vector<Field> fields_of(const std::vector<nlohmann::json>& items);

// One list request whose failure is judged by the client error rule.
boost::asio::awaitable<std::vector<nlohmann::json>> list_or_fail(api::KubeClient client, api::ResourceType type,
                                                                  std::optional<std::string> ns,
                                                                  ListParams params = {});

// One get request whose failure is judged by the client error rule.
boost::asio::awaitable<nlohmann::json> get_or_fail(api::KubeClient client, api::ResourceType type,
                                                   std::optional<std::string> ns, std::string name);

// The object events query: the events of one object in its namespace. With
// no kind, the events of every object of that name in the namespace (the
// workload details' query).
boost::asio::awaitable<std::vector<nlohmann::json>> object_events(api::KubeClient client, std::string ns,
                                                                  std::string name, std::optional<std::string> kind);

// One list request under the forbidden list rule: a 403 is none (a 404 too
// when `absent_is_forbidden`: an API the cluster does not serve); any other
// failure is judged by the client error rule.
boost::asio::awaitable<std::optional<std::vector<nlohmann::json>>> list_unless_forbidden(
    api::KubeClient client, api::ResourceType type, std::optional<std::string> ns, bool absent_is_forbidden = false);

// One list mapped row by row and bounded; a 403 is the forbidden response.
// `ns` none lists every namespace (or the cluster-scoped kind).
template <class Row, class Build>
boost::asio::awaitable<K8sListResponse<Row>> bounded_list(api::KubeClient client, api::ResourceType type,
                                                          std::optional<std::string> ns, Build build,
                                                          bool absent_is_forbidden = false) {
  std::optional<std::vector<nlohmann::json>> items =
      co_await list_unless_forbidden(std::move(client), std::move(type), std::move(ns), absent_is_forbidden);
  if (!items) co_return forbidden_list_response<Row>();
  std::vector<Row> rows;
  rows.reserve(items->size());
  for (const auto& item : *items) rows.push_back(build(Field(item)));
  co_return bound_list_response(std::move(rows));
}

// A get mapped by `build`.
template <class Build>
auto built_get(api::KubeClient client, api::ResourceType type, std::optional<std::string> ns, std::string name,
               Build build) -> boost::asio::awaitable<decltype(build(Field()))> {
  nlohmann::json object = co_await get_or_fail(std::move(client), std::move(type), std::move(ns), std::move(name));
  co_return build(Field(object));
}

// A get, then (only once it succeeded) the object events query of `kind`,
// both handed to `build`.
template <class Build>
auto detail_with_events(api::KubeClient client, api::ResourceType type, std::string ns, std::string name,
                        std::string kind, Build build)
    -> boost::asio::awaitable<decltype(build(Field(), std::vector<Field>()))> {
  nlohmann::json object = co_await get_or_fail(client, std::move(type), ns, name);
  std::vector<nlohmann::json> events = co_await object_events(std::move(client), std::move(ns), std::move(name),
                                                              std::move(kind));
  co_return build(Field(object), fields_of(events));
}

// The kinds the operations read.
namespace kinds {
inline const api::ResourceType namespaces{"", "v1", "namespaces", false};
inline const api::ResourceType pods{"", "v1", "pods", true};
inline const api::ResourceType events{"", "v1", "events", true};
inline const api::ResourceType services{"", "v1", "services", true};
inline const api::ResourceType endpoints{"", "v1", "endpoints", true};
inline const api::ResourceType config_maps{"", "v1", "configmaps", true};
inline const api::ResourceType secrets{"", "v1", "secrets", true};
inline const api::ResourceType service_accounts{"", "v1", "serviceaccounts", true};
inline const api::ResourceType pvcs{"", "v1", "persistentvolumeclaims", true};
inline const api::ResourceType nodes{"", "v1", "nodes", false};
inline const api::ResourceType pvs{"", "v1", "persistentvolumes", false};
inline const api::ResourceType deployments{"apps", "v1", "deployments", true};
inline const api::ResourceType replica_sets{"apps", "v1", "replicasets", true};
inline const api::ResourceType stateful_sets{"apps", "v1", "statefulsets", true};
inline const api::ResourceType daemon_sets{"apps", "v1", "daemonsets", true};
inline const api::ResourceType jobs{"batch", "v1", "jobs", true};
inline const api::ResourceType cron_jobs{"batch", "v1", "cronjobs", true};
inline const api::ResourceType ingresses{"networking.k8s.io", "v1", "ingresses", true};
inline const api::ResourceType network_policies{"networking.k8s.io", "v1", "networkpolicies", true};
inline const api::ResourceType endpoint_slices{"discovery.k8s.io", "v1", "endpointslices", true};
inline const api::ResourceType storage_classes{"storage.k8s.io", "v1", "storageclasses", false};
inline const api::ResourceType roles{"rbac.authorization.k8s.io", "v1", "roles", true};
inline const api::ResourceType role_bindings{"rbac.authorization.k8s.io", "v1", "rolebindings", true};
inline const api::ResourceType cluster_roles{"rbac.authorization.k8s.io", "v1", "clusterroles", false};
inline const api::ResourceType cluster_role_bindings{"rbac.authorization.k8s.io", "v1", "clusterrolebindings", false};
inline const api::ResourceType pod_disruption_budgets{"policy", "v1", "poddisruptionbudgets", true};
inline const api::ResourceType resource_quotas{"", "v1", "resourcequotas", true};
inline const api::ResourceType limit_ranges{"", "v1", "limitranges", true};
inline const api::ResourceType hpas{"autoscaling", "v2", "horizontalpodautoscalers", true};
inline const api::ResourceType crds{"apiextensions.k8s.io", "v1", "customresourcedefinitions", false};
}  // namespace kinds

}  // namespace tidewharf::core::k8s
