#pragma once

// What the commands on any kind of resource share: the resource of a type
// or a kind in one group version of a fresh discovery, the handle requests
// on it are made through, the not-found errors, and the server-managed
// fields an exported object leaves out.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"
#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/api/request_path.hpp"
#include "core/k8s/resource.hpp"

namespace tidewharf::gui::commands::k8s {

// A full discovery of the cluster, made now; a failed request is the
// command's KubeClientError.
boost::asio::awaitable<core::k8s::ApiDiscovery> fresh_discovery(core::k8s::api::KubeClient client);

// Group and version, split at the last "/": "apps/v1" is apps and v1, "v1"
// the core group's v1, "a/b/v1" the group "a/b".
std::pair<std::string, std::string> split_api_version(std::string_view api_version);

// The first resource of exactly that group version (no other version is
// tried) whose plural, or kind, equals the text byte for byte.
std::optional<core::k8s::DiscoveredResource> find_api_resource_by_type(const core::k8s::ApiDiscovery& discovery,
                                                                       std::string_view plural,
                                                                       std::string_view api_version);
std::optional<core::k8s::DiscoveredResource> find_api_resource_by_kind(const core::k8s::ApiDiscovery& discovery,
                                                                       std::string_view kind,
                                                                       std::string_view api_version);

// The API's terms for a discovered resource (paths come from resource_path).
core::k8s::api::ResourceType resource_type_of(const core::k8s::DiscoveredResource& resource);

// Requests on one discovered resource: its type and the namespace (none for
// a cluster-scoped resource).
struct DynamicResourceHandle {
  core::k8s::api::KubeClient client;
  core::k8s::api::ResourceType type;
  std::optional<std::string> ns;
};

// A namespaced resource needs a namespace (any text, the empty one
// included): else Error "Missing metadata.namespace". A cluster-scoped one
// ignores it.
DynamicResourceHandle dynamic_api_for_resource(core::k8s::api::KubeClient client, std::optional<std::string> ns,
                                               const core::k8s::DiscoveredResource& resource);

// Error "Resource type '<type>' not found" / "Resource kind '<kind>' not found".
core::error::CommandError resource_type_not_found_error(std::string_view type);
core::error::CommandError resource_kind_not_found_error(std::string_view kind);

// Drops the top-level "status" and, inside a top-level "metadata" object,
// "managedFields", "uid", "resourceVersion", "generation" and "selfLink".
// Members of those names deeper down stay; a non-object is left alone.
void strip_server_fields(nlohmann::json& document);

}  // namespace tidewharf::gui::commands::k8s
