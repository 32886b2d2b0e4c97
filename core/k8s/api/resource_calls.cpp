#include "core/k8s/api/resource_calls.hpp"

#include "core/k8s/api/kube_error.hpp"

namespace tidewharf::core::k8s::api {
namespace asio = boost::asio;

namespace {

const ResourceType kPods{"", "v1", "pods", true};

void add_write_options(QueryParams& params, const std::optional<std::string>& field_manager, bool dry_run) {
  if (dry_run) params.emplace_back("dryRun", "All");
  if (field_manager) params.emplace_back("fieldManager", *field_manager);
}

KubeRequest json_request(std::string method, std::string target, const nlohmann::json& body) {
  return KubeRequest{std::move(method), std::move(target), body.dump(), "application/json", "application/json"};
}

}  // namespace

std::string_view patch_content_type(PatchKind kind) {
  switch (kind) {
    case PatchKind::Merge: return "application/merge-patch+json";
    case PatchKind::Strategic: return "application/strategic-merge-patch+json";
    case PatchKind::Json: return "application/json-patch+json";
    case PatchKind::Apply: return "application/apply-patch+yaml";
  }
  return "application/merge-patch+json";
}

// Every request below is a named local before it is handed on: the
// compiler mishandles a braced temporary passed by value to a coroutine.

asio::awaitable<nlohmann::json> get_object(KubeClient client, ResourceType type, std::optional<std::string> ns,
                                           std::string name) {
  std::string target = resource_path(type, ns, name);
  KubeRequest request = KubeRequest{"GET", std::move(target)};
  co_return co_await client.json(std::move(request));
}

asio::awaitable<nlohmann::json> list_objects(KubeClient client, ResourceType type, std::optional<std::string> ns,
                                             ListParams params, std::optional<std::string> continue_token) {
  QueryParams query;
  if (params.label_selector) query.emplace_back("labelSelector", *params.label_selector);
  if (params.field_selector) query.emplace_back("fieldSelector", *params.field_selector);
  if (params.limit) query.emplace_back("limit", std::to_string(*params.limit));
  if (continue_token) query.emplace_back("continue", *continue_token);
  if (params.resource_version) query.emplace_back("resourceVersion", *params.resource_version);
  std::string target = resource_path(type, ns) + query_string(query);
  KubeRequest request = KubeRequest{"GET", std::move(target)};
  co_return co_await client.json(std::move(request));
}

asio::awaitable<nlohmann::json> create_object(KubeClient client, ResourceType type, std::optional<std::string> ns,
                                              nlohmann::json object, WriteOptions options) {
  QueryParams query;
  add_write_options(query, options.field_manager, options.dry_run);
  std::string target = resource_path(type, ns) + query_string(query);
  KubeRequest request = json_request("POST", std::move(target), object);
  co_return co_await client.json(std::move(request));
}

asio::awaitable<nlohmann::json> replace_object(KubeClient client, ResourceType type, std::optional<std::string> ns,
                                               std::string name, nlohmann::json object, WriteOptions options) {
  QueryParams query;
  add_write_options(query, options.field_manager, options.dry_run);
  std::string target = resource_path(type, ns, name) + query_string(query);
  KubeRequest request = json_request("PUT", std::move(target), object);
  co_return co_await client.json(std::move(request));
}

asio::awaitable<nlohmann::json> patch_object(KubeClient client, ResourceType type, std::optional<std::string> ns,
                                             std::string name, PatchKind kind, std::string patch,
                                             PatchOptions options) {
  if (kind == PatchKind::Apply && (!options.field_manager || options.field_manager->empty()))
    throw KubeError::build_request("an apply patch needs a field manager");
  QueryParams query;
  add_write_options(query, options.field_manager, options.dry_run);
  if (kind == PatchKind::Apply && options.force) query.emplace_back("force", "true");
  std::string target = resource_path(type, ns, name) + query_string(query);
  KubeRequest request{"PATCH", std::move(target), std::move(patch), std::string(patch_content_type(kind)),
                      "application/json"};
  co_return co_await client.json(std::move(request));
}

asio::awaitable<nlohmann::json> delete_object(KubeClient client, ResourceType type, std::optional<std::string> ns,
                                              std::string name, DeleteOptions options) {
  // Only the options set: the server reads an empty body as its defaults.
  nlohmann::json body = nlohmann::json::object();
  if (options.propagation_policy) body["propagationPolicy"] = *options.propagation_policy;
  if (options.grace_period_seconds) body["gracePeriodSeconds"] = *options.grace_period_seconds;
  if (options.dry_run) body["dryRun"] = {"All"};
  std::string target = resource_path(type, ns, name);
  KubeRequest request = json_request("DELETE", std::move(target), body);
  co_return co_await client.json(std::move(request));
}

asio::awaitable<nlohmann::json> evict_pod(KubeClient client, std::string ns, std::string name,
                                          std::optional<std::uint32_t> grace_period_seconds) {
  nlohmann::json delete_options = nlohmann::json::object();
  if (grace_period_seconds) delete_options["gracePeriodSeconds"] = *grace_period_seconds;
  nlohmann::json eviction = {{"apiVersion", "policy/v1"},
                             {"kind", "Eviction"},
                             {"metadata", {{"name", name}}},
                             {"deleteOptions", std::move(delete_options)}};
  std::string target = resource_path(kPods, ns, name, "eviction");
  KubeRequest request = json_request("POST", std::move(target), eviction);
  co_return co_await client.json(std::move(request));
}

asio::awaitable<std::string> fetch_pod_log(KubeClient client, std::string ns, std::string pod, QueryParams params) {
  std::string target = resource_path(kPods, ns, pod, "log") + query_string(params);
  KubeRequest request = KubeRequest{"GET", std::move(target), std::nullopt, "", "*/*"};
  co_return co_await client.text(std::move(request));
}

asio::awaitable<KubeBodyStream> stream_pod_log(KubeClient client, std::string ns, std::string pod,
                                               QueryParams params, bool quiet_allowed) {
  std::string target = resource_path(kPods, ns, pod, "log") + query_string(params);
  KubeRequest request = KubeRequest{"GET", std::move(target), std::nullopt, "", "*/*"};
  if (quiet_allowed) request.read_timeout = kNoReadTimeout;
  co_return co_await client.stream(std::move(request));
}

asio::awaitable<nlohmann::json> discovery(KubeClient client, std::string group, std::string version) {
  std::string target = group_version_path(group, version);
  KubeRequest request = KubeRequest{"GET", std::move(target)};
  co_return co_await client.json(std::move(request));
}

asio::awaitable<nlohmann::json> discovery_root(KubeClient client, bool groups) {
  KubeRequest request = KubeRequest{"GET", groups ? "/apis" : "/api"};
  co_return co_await client.json(std::move(request));
}

}  // namespace tidewharf::core::k8s::api
