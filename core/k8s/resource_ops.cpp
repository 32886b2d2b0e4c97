// The generic resource operations: any resource of the allow-list, found by
// a discovery of the cluster at each call, listed whole or shown as YAML,
// with Secret values redacted before anything is measured or written; and
// the custom resource definitions, each joined with the same discovery.

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api_discovery.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/resource.hpp"
#include "core/k8s/yaml_text.hpp"

namespace tidewharf::core::k8s {

namespace {

// A discovery whose failure is `Other`: the prefix, then the client's text.
Op<ApiDiscovery> discovery_or_fail(KubeClient client, std::string_view prefix) {
  // The co_await stays inside the try because a KubeError surfaces only when the operation is
  // awaited; handing the operation on unawaited would let the error pass this handler.
  try {
    co_return co_await run_api_discovery(std::move(client), kSequentialDiscovery);
  } catch (const api::KubeError& e) {
    throw error::CoreApiError::other(std::string(prefix) + e.what());
  }
}

error::CoreApiError not_in_cluster(std::string_view resource) {
  return error::CoreApiError::other("Kubernetes API resource `" + std::string(resource) +
                                    "` is not available in this cluster");
}

// The served resource of an allowed entry, from a discovery of its own.
Op<DiscoveredResource> discover_k8s_api_resource(KubeClient client, const AllowedApiResource& entry) {
  // The entry is held by reference across this suspension, so it must outlive the coroutine; both
  // callers pass what lookup_api_resource returned, a row of the allow-list table.
  ApiDiscovery discovery =
      co_await discovery_or_fail(std::move(client), "failed to discover Kubernetes API resources: ");
  std::optional<DiscoveredResource> served = find_served_resource(discovery, entry);
  // An allowed id may still be absent from the cluster, as `deployments.apps/v1` is when the group
  // prefers v1beta1.
  if (!served) throw not_in_cluster(entry.canonical_id);
  co_return std::move(*served);
}

api::ResourceType resource_type_of(const DiscoveredResource& r) { return {r.group, r.version, r.plural, r.namespaced}; }

}  // namespace

Op<K8sListResponse<nlohmann::json>> list_k8s_resource(KubeClient client, std::string api_resource, OptText ns) {
  // Both argument checks come before the first co_await, so a bad id or a wrong namespace fails
  // without a request to the cluster.
  const AllowedApiResource& entry = lookup_api_resource(api_resource);
  OptText scope = check_resource_namespace_scope(entry, ns);
  // The client is copied here because the list below needs it again; only the last use moves it.
  DiscoveredResource served = co_await discover_k8s_api_resource(client, entry);
  std::optional<std::vector<nlohmann::json>> items =
      co_await list_unless_forbidden(std::move(client), resource_type_of(served), std::move(scope));
  // A refused list is an answer, not an error: no rows, with `forbidden` true.
  if (!items) co_return forbidden_list_response<nlohmann::json>();
  // Redaction goes by the table's canonical id and not by the `kind` written in the object.
  for (auto& item : *items) item = redact_if_secret(entry.canonical_id, std::move(item));
  co_return bound_list_response(std::move(*items));
}

Op<K8sYamlResponse> get_k8s_resource_yaml(KubeClient client, std::string api_resource, OptText ns,
                                          std::string name) {
  const AllowedApiResource& entry = lookup_api_resource(api_resource);
  OptText scope = check_resource_namespace_scope(entry, ns);
  DiscoveredResource served = co_await discover_k8s_api_resource(client, entry);
  // A refused read throws here, unlike a refused list, so the reply below leaves `forbidden`
  // false.
  nlohmann::json object =
      co_await get_or_fail(std::move(client), resource_type_of(served), std::move(scope), std::move(name));
  object = redact_if_secret(entry.canonical_id, std::move(object));
  // Measured as JSON first, so an oversized object fails before its YAML is built. The reply is
  // measured again below, because the YAML text, escaped inside a JSON string, has a length of its
  // own.
  ensure_response_within_limit(object);
  K8sYamlResponse response;
  try {
    response.yaml = yaml_text(object);
  } catch (const std::exception& e) {
    throw error::CoreApiError::other(std::string("failed to encode Kubernetes YAML: ") + e.what());
  }
  ensure_response_within_limit(json::to_value(response));
  co_return response;
}

Op<K8sListResponse<K8sCrdSummary>> list_k8s_crds(KubeClient client) {
  std::optional<std::vector<nlohmann::json>> crds = co_await list_unless_forbidden(client, kinds::crds, std::nullopt);
  // Returning before the discovery spares its requests when the list was refused.
  if (!crds) co_return forbidden_list_response<K8sCrdSummary>();
  ApiDiscovery discovery = co_await discovery_or_fail(std::move(client), "");
  std::vector<K8sCrdSummary> rows;
  for (const auto& crd : *crds) {
    // A definition that the discovery does not serve gives no row and is skipped silently;
    // get_k8s_crd throws for the same case.
    if (std::optional<K8sCrdSummary> row = summarize_crd(Field(crd), discovery)) rows.push_back(std::move(*row));
  }
  co_return bound_list_response(std::move(rows));
}

Op<K8sCrdSummary> get_k8s_crd(KubeClient client, std::string name) {
  // The name is copied, not moved, because the error below still needs it.
  nlohmann::json crd = co_await get_or_fail(client, kinds::crds, std::nullopt, name);
  ApiDiscovery discovery = co_await discovery_or_fail(std::move(client), "");
  std::optional<K8sCrdSummary> row = summarize_crd(Field(crd), discovery);
  if (!row) throw not_in_cluster(name);
  co_return std::move(*row);
}

}  // namespace tidewharf::core::k8s
