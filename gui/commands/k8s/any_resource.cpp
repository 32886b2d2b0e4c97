#include "gui/commands/k8s/any_resource.hpp"

#include <algorithm>

#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/namespace.hpp"
#include "core/k8s/resource.hpp"
#include "core/k8s/workload.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/yaml.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

namespace {

namespace asio = boost::asio;
using core::error::CommandError;
using core::k8s::ApiDiscovery;
using core::k8s::DiscoveredResource;
using core::k8s::K8sApiResourceEntry;
using core::k8s::K8sResourceName;

bool has_verb(const DiscoveredResource& r, std::string_view verb) {
  return std::find(r.verbs.begin(), r.verbs.end(), verb) != r.verbs.end();
}

// Types the browser can show: readable and listable, no subresources, and
// no events (the event views show those).
bool browsable(const DiscoveredResource& r) {
  if (r.plural.find('/') != std::string::npos) return false;
  if (!has_verb(r, "get")) return false;
  if (!has_verb(r, "list")) return false;
  return !(r.plural == "events" && (r.group.empty() || r.group == "events.k8s.io"));
}

// One version per group (the preferred one, "v1" for the core group), core
// group first, then by group and kind as bytes.
std::vector<K8sApiResourceEntry> api_resource_rows(const ApiDiscovery& discovery) {
  std::vector<K8sApiResourceEntry> rows;
  for (const auto& [name, group] : discovery) {
    for (const auto& r : core::k8s::recommended_resources(group)) {
      if (browsable(r)) rows.push_back({r.plural, r.kind, r.api_version, r.namespaced, r.group, r.verbs});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const K8sApiResourceEntry& a, const K8sApiResourceEntry& b) {
    return a.group != b.group ? a.group < b.group : a.kind < b.kind;
  });
  return rows;
}

// The object's name (its generateName when it has none) and namespace.
K8sResourceName resource_name_of(const nlohmann::json& object) {
  const auto text = [](const nlohmann::json& metadata, const char* key) -> std::optional<std::string> {
    const auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  static const nlohmann::json kNoMetadata = nlohmann::json::object();
  const auto found = object.is_object() ? object.find("metadata") : object.end();
  const nlohmann::json& metadata = found != object.end() && found->is_object() ? *found : kNoMetadata;
  std::optional<std::string> name = text(metadata, "name");
  if (!name) name = text(metadata, "generateName");
  return {name.value_or(""), text(metadata, "namespace")};
}

std::vector<K8sResourceName> listed_names(const nlohmann::json& reply) {
  const auto items = reply.is_object() ? reply.find("items") : reply.end();
  if (!reply.is_object() || (items != reply.end() && !items->is_array() && !items->is_null()))
    throw core::k8s::api::KubeError::decode("the answer is not a list of objects");
  std::vector<K8sResourceName> names;
  if (items == reply.end() || items->is_null()) return names;
  names.reserve(items->size());
  for (const auto& item : *items) names.push_back(resource_name_of(item));
  return names;
}

// Whether the type and apiVersion resolve to the core group's namespaces,
// in whichever version: the lookup matches the plural byte for byte and
// takes the group from split_api_version.
bool names_core_namespaces(std::string_view type, std::string_view api_version) {
  return type == "namespaces" && split_api_version(api_version).first.empty();
}

}  // namespace

asio::awaitable<std::string> k8s_list_api_resources(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto client = co_await frame_client(ctx, id);
  const ApiDiscovery discovery = co_await fresh_discovery(std::move(client));
  co_return written_answer(api_resource_rows(discovery));
}

asio::awaitable<std::string> k8s_list_resources_by_type(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  const auto type = required_arg<std::string>(inv.args(), inv.name(), "resourceType");
  const auto api_version = required_arg<std::string>(inv.args(), inv.name(), "apiVersion");
  auto client = co_await frame_client(ctx, id);
  const ApiDiscovery discovery = co_await fresh_discovery(client);
  const std::optional<DiscoveredResource> resource = find_api_resource_by_type(discovery, type, api_version);
  if (!resource) throw resource_type_not_found_error(type);
  // A cluster-scoped type ignores the namespace; a namespaced one without
  // it is listed across every namespace.
  if (!resource->namespaced) ns.reset();
  auto listing = core::k8s::api::list_objects(std::move(client), resource_type_of(*resource), std::move(ns), {});
  const nlohmann::json reply = co_await run_client_request(std::move(listing));
  std::optional<std::vector<K8sResourceName>> names;
  try {
    names = listed_names(reply);
  } catch (const core::k8s::api::KubeError& e) {
    throw core::error::k8s_client_error_into_command_error(e);
  }
  co_return written_answer(*names);
}

asio::awaitable<std::string> k8s_delete_resource(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  const auto type = required_arg<std::string>(inv.args(), inv.name(), "resourceType");
  const auto api_version = required_arg<std::string>(inv.args(), inv.name(), "apiVersion");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  // The system namespaces stay, whichever command is asked to delete them
  // and however the version is spelled: judged on the group the lookup
  // below resolves ("/v1" is the core group's v1 as "v1" is), before
  // anything is sent.
  if (names_core_namespaces(type, api_version) && core::k8s::is_protected_namespace(name))
    throw CommandError::other(core::k8s::protected_namespace_message(name));
  auto client = co_await frame_client(ctx, id);
  const ApiDiscovery discovery = co_await fresh_discovery(client);
  const std::optional<DiscoveredResource> resource = find_api_resource_by_type(discovery, type, api_version);
  if (!resource) throw resource_type_not_found_error(type);
  if (!resource->namespaced) {
    ns.reset();
  } else if (!ns) {
    throw CommandError(CommandError::Kind::Error, "Missing namespace");
  }
  // The answer (the object, or a Status) only has to be an object.
  co_await send_delete(std::move(client), resource_type_of(*resource), std::move(ns), std::move(name));
  co_return kNullAnswer;
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
