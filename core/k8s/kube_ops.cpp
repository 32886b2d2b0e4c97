/*
 * Turns a cluster id into a connected client and gives the operations their shared list and get
 * requests. Connecting runs from the parsed id through the kubeconfig to the client, with its own
 * error text at each stage. The request helpers each await one API call, turn a KubeError into a
 * CoreApiError through client_error and hand back owned JSON, which the templates in the header
 * then pass to the row and detail builders as Field views.
 */
#include "core/k8s/kube_ops.hpp"

#include "core/k8s/api/client_config.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/kubeconfig.hpp"
#include "core/k8s/client.hpp"
#include "core/k8s/cluster.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::k8s {
namespace asio = boost::asio;

namespace {

// Reading and choosing the context sit in separate try blocks, so a broken file and an unknown
// context keep different message prefixes.
api::ClientConfig load_context(const std::string& context) {
  std::optional<api::Kubeconfig> config;
  try {
    config = api::read_kubeconfig(api::kubeconfig_paths());
  } catch (const api::KubeconfigError& e) {
    throw error::CoreApiError::other(std::string("failed to read kubeconfig: ") + e.what());
  }
  // Finding no file is reported by an empty optional rather than an exception, so it needs its own
  // check before the dereference below.
  if (!config) throw error::CoreApiError::other("failed to read kubeconfig: no kubeconfig file found");
  try {
    return api::client_config(*config, context);
  } catch (const api::KubeconfigError& e) {
    throw error::CoreApiError::other(std::string("failed to load kubeconfig context: ") + e.what());
  }
}

}  // namespace

asio::awaitable<api::KubeClient> connect_kube_client(std::string cluster_id) {
  // Parsing and loading stay outside the try block because both already throw CoreApiError with
  // its final text.
  K8sClusterRef target = parse_cluster_id(cluster_id);
  api::ClientConfig config = load_context(cluster_context(target));
  try {
    co_return co_await api::KubeClient::connect(std::move(config));
  } catch (const api::KubeError& e) {
    // Only the credential plugin runs while connecting.
    throw error::CoreApiError::other(std::string("failed to load kubeconfig context: ") + e.what());
  } catch (const api::KubeconfigError& e) {
    throw error::CoreApiError::other(std::string("failed to build kube client: ") + e.what());
  }
}

std::optional<std::string> namespace_scope(const std::optional<std::string>& ns) {
  if (!ns) return std::nullopt;
  // Trimming comes before the comparison, so " all " also means every namespace, while "All" stays
  // a namespace of that name.
  std::string trimmed = platform::trim_unicode_space(*ns);
  if (trimmed.empty() || trimmed == "all") return std::nullopt;
  return trimmed;
}

error::CoreApiError client_error(const std::exception& e) { return error::CoreApiError::other(e.what()); }

bool is_forbidden(const api::KubeError& e) { return e.kind() == api::KubeError::Kind::Api && e.http_code() == 403; }

// Takes the reply by value so the items can be moved out instead of copied. A missing "items" and
// one that is not an array both give an empty list.
std::vector<nlohmann::json> list_items(nlohmann::json reply) {
  std::vector<nlohmann::json> items;
  auto found = reply.find("items");
  if (found == reply.end() || !found->is_array()) return items;
  items.reserve(found->size());
  for (auto& item : *found) items.push_back(std::move(item));
  return items;
}

// The fields view the caller's items, so that vector must outlive the result and stay unchanged
// meanwhile.
std::vector<Field> fields_of(const std::vector<nlohmann::json>& items) {
  std::vector<Field> out;
  out.reserve(items.size());
  for (const auto& item : items) out.emplace_back(item);
  return out;
}

asio::awaitable<std::vector<nlohmann::json>> list_or_fail(api::KubeClient client, api::ResourceType type,
                                                          std::optional<std::string> ns, ListParams params) {
  std::optional<nlohmann::json> reply;
  try {
    reply = co_await api::list_objects(std::move(client), std::move(type), std::move(ns), std::move(params));
  } catch (const api::KubeError& e) {
    throw client_error(e);
  }
  co_return list_items(std::move(*reply));
}

asio::awaitable<std::optional<std::vector<nlohmann::json>>> list_unless_forbidden(api::KubeClient client,
                                                                                 api::ResourceType type,
                                                                                 std::optional<std::string> ns,
                                                                                 bool absent_is_forbidden) {
  std::optional<nlohmann::json> reply;
  try {
    ListParams every_object;
    reply = co_await api::list_objects(std::move(client), std::move(type), std::move(ns), std::move(every_object));
  } catch (const api::KubeError& e) {
    // None is not the same as an empty list: bounded_list answers none with the forbidden response
    // and an empty list with ordinary zero rows. Without the flag a 404 falls through to the
    // throw.
    if (is_forbidden(e)) co_return std::nullopt;
    if (absent_is_forbidden && e.kind() == api::KubeError::Kind::Api && e.http_code() == 404) co_return std::nullopt;
    throw client_error(e);
  }
  co_return list_items(std::move(*reply));
}

asio::awaitable<nlohmann::json> get_or_fail(api::KubeClient client, api::ResourceType type,
                                            std::optional<std::string> ns, std::string name) {
  try {
    co_return co_await api::get_object(std::move(client), std::move(type), std::move(ns), std::move(name));
  } catch (const api::KubeError& e) {
    throw client_error(e);
  }
}

asio::awaitable<std::vector<nlohmann::json>> object_events(api::KubeClient client, std::string ns, std::string name,
                                                          std::optional<std::string> kind) {
  // The query goes through list_or_fail, so a 403 on events throws, and detail_with_events then
  // fails as a whole although its get succeeded.
  ListParams params = object_events_field_selector(name, kind);
  co_return co_await list_or_fail(std::move(client), kinds::events, std::move(ns), std::move(params));
}

}  // namespace tidewharf::core::k8s
