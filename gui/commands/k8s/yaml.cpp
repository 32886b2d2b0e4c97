/*
 * Finds a resource in a cluster's discovery and turns it into what API requests need. A caller
 * takes a fresh discovery, looks up a plural or a kind in one group version, and passes the result
 * to dynamic_api_for_resource, which settles the namespace. An empty lookup result is left to the
 * caller, who throws the matching not-found error. The code keeps no state between calls.
 */
#include "gui/commands/k8s/yaml.hpp"

#include <array>

#include "core/k8s/api_discovery.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s {

namespace {

using core::k8s::ApiDiscovery;
using core::k8s::DiscoveredResource;

// The member pointer chooses which text is compared, so the lookups by plural and by kind share
// one search and cannot drift apart.
template <class Field>
std::optional<DiscoveredResource> find_in_group_version(const ApiDiscovery& discovery, std::string_view text,
                                                        std::string_view api_version, Field field) {
  const auto [group, version] = split_api_version(api_version);
  const auto found = discovery.find(group);
  if (found == discovery.end()) return std::nullopt;
  for (const auto& served : found->second.versions) {
    if (served.version != version) continue;
    for (const auto& resource : served.resources) {
      if (resource.*field == text) return resource;
    }
    // The version was found but lacks the resource, so the remaining versions need no look.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<ApiDiscovery> fresh_discovery(core::k8s::api::KubeClient client) {
  co_return co_await run_client_request(core::k8s::run_api_discovery(std::move(client), core::k8s::kPooledDiscovery));
}

std::pair<std::string, std::string> split_api_version(std::string_view api_version) {
  const auto slash = api_version.rfind('/');
  // "v1" gives an empty group, and the discovery is searched under that empty name.
  if (slash == std::string_view::npos) return {"", std::string(api_version)};
  return {std::string(api_version.substr(0, slash)), std::string(api_version.substr(slash + 1))};
}

std::optional<DiscoveredResource> find_api_resource_by_type(const ApiDiscovery& discovery, std::string_view plural,
                                                            std::string_view api_version) {
  return find_in_group_version(discovery, plural, api_version, &DiscoveredResource::plural);
}

std::optional<DiscoveredResource> find_api_resource_by_kind(const ApiDiscovery& discovery, std::string_view kind,
                                                            std::string_view api_version) {
  return find_in_group_version(discovery, kind, api_version, &DiscoveredResource::kind);
}

core::k8s::api::ResourceType resource_type_of(const DiscoveredResource& resource) {
  return {resource.group, resource.version, resource.plural, resource.namespaced};
}

DynamicResourceHandle dynamic_api_for_resource(core::k8s::api::KubeClient client, std::optional<std::string> ns,
                                               const DiscoveredResource& resource) {
  // Scope is checked before the namespace, so a namespace given for a cluster-scoped resource is
  // dropped without an error.
  if (!resource.namespaced) return {std::move(client), resource_type_of(resource), std::nullopt};
  if (!ns) throw core::error::CommandError(core::error::CommandError::Kind::Error, "Missing metadata.namespace");
  return {std::move(client), resource_type_of(resource), std::move(ns)};
}

core::error::CommandError resource_type_not_found_error(std::string_view type) {
  return {core::error::CommandError::Kind::Error, "Resource type '" + std::string(type) + "' not found"};
}

core::error::CommandError resource_kind_not_found_error(std::string_view kind) {
  return {core::error::CommandError::Kind::Error, "Resource kind '" + std::string(kind) + "' not found"};
}

void strip_server_fields(nlohmann::json& document) {
  // Erasing by key throws on a JSON value that is not an object, hence this check and the one on
  // metadata.
  if (!document.is_object()) return;
  document.erase("status");
  // Looked up after status is erased, as an erase may invalidate iterators into the document.
  const auto metadata = document.find("metadata");
  if (metadata == document.end() || !metadata->is_object()) return;
  static constexpr std::array<const char*, 5> kServerMetadata = {"managedFields", "uid", "resourceVersion",
                                                                 "generation", "selfLink"};
  // Erasing an absent key does nothing, so partly filled metadata is fine.
  for (const char* key : kServerMetadata) metadata->erase(key);
}

}  // namespace tidewharf::gui::commands::k8s
