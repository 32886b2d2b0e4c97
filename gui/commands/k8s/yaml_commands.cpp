// An object as YAML: exported as the server has it less what the server
// manages, and a manifest previewed and stored by server-side apply under
// this program's field manager.

#include <initializer_list>
#include <optional>
#include <string>

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/yaml_text.hpp"
#include "core/k8s/yaml_value.hpp"
#include "gui/commands/k8s/any_resource.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/yaml.hpp"
#include "gui/commands/k8s/yaml_records.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

namespace {

namespace asio = boost::asio;
using core::error::CommandError;
using core::k8s::ApiDiscovery;
using core::k8s::DiscoveredResource;
using core::k8s::api::KubeError;

// The server records ownership of applied fields under this name. With another name, fields
// applied earlier would still belong to the old one, and changing them could conflict.
const char* const kFieldManager = "tidewharf";

CommandError plain_error(std::string text) { return {CommandError::Kind::Error, std::move(text)}; }

// The object, less the server's fields, as YAML text.
std::string object_yaml(nlohmann::json object) {
  // Works on the by-value copy, so the caller's object keeps its server fields unless it was moved
  // in.
  strip_server_fields(object);
  std::optional<std::string> failure;
  try {
    return core::k8s::yaml_text(object);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  throw plain_error(std::move(*failure));
}

// value is the whole document and is what gets sent; the other members are texts picked out of it
// to find the resource and name the request. ns stays empty when the manifest has none.
struct Manifest {
  nlohmann::json value;
  std::string api_version;
  std::string kind;
  std::optional<std::string> ns;
  std::string name;
};

// The text under the members `path` names, one object inside the other;
// none when any is missing or the last is no text.
std::optional<std::string> text_at(const nlohmann::json& value, std::initializer_list<const char*> path) {
  // Walks by pointer, so no subtree is copied. For {"metadata", "name"} on {"metadata": {"name":
  // "web"}} it steps to the inner object, then to "web"; a name holding a number gives none.
  const nlohmann::json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return std::nullopt;
    const auto member = at->find(key);
    if (member == at->end()) return std::nullopt;
    at = &*member;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// Turns the text into a Manifest or throws a plain Error. Fields are checked in the order
// apiVersion, kind, name, and the first one missing is the one reported; a value that is not text
// counts as missing.
Manifest read_manifest(const std::string& text) {
  Manifest manifest;
  std::optional<std::string> failure;
  try {
    manifest.value = core::k8s::yaml_value(text);
  } catch (const core::k8s::YamlReadError& e) {
    failure = e.what();
  }
  if (failure) throw plain_error(std::move(*failure));
  std::optional<std::string> api_version = text_at(manifest.value, {"apiVersion"});
  if (!api_version) throw plain_error("Missing apiVersion");
  std::optional<std::string> kind = text_at(manifest.value, {"kind"});
  if (!kind) throw plain_error("Missing kind");
  // No error when absent: only discovery can tell whether the kind is namespaced, so
  // dynamic_api_for_resource decides later.
  manifest.ns = text_at(manifest.value, {"metadata", "namespace"});
  std::optional<std::string> name = text_at(manifest.value, {"metadata", "name"});
  if (!name) throw plain_error("Missing metadata.name");
  manifest.api_version = std::move(*api_version);
  manifest.kind = std::move(*kind);
  manifest.name = std::move(*name);
  return manifest;
}

// The handle of the manifest's kind in its group version.
asio::awaitable<DynamicResourceHandle> manifest_handle(core::k8s::api::KubeClient client, const Manifest& manifest) {
  // The client is not moved here because the handle takes it below. manifest is held by reference
  // across this wait, so the caller must keep it alive until the coroutine ends.
  const ApiDiscovery discovery = co_await fresh_discovery(client);
  const std::optional<DiscoveredResource> resource =
      find_api_resource_by_kind(discovery, manifest.kind, manifest.api_version);
  if (!resource) throw resource_kind_not_found_error(manifest.kind);
  co_return dynamic_api_for_resource(std::move(client), manifest.ns, *resource);
}

// The stored object, or none when the server answers 404.
asio::awaitable<std::optional<nlohmann::json>> current_object(DynamicResourceHandle handle, std::string name) {
  std::optional<CommandError> failure;
  try {
    co_return co_await core::k8s::api::get_object(std::move(handle.client), std::move(handle.type),
                                                  std::move(handle.ns), std::move(name));
  } catch (const KubeError& e) {
    // Only a 404 answered by the API means that there is no object yet. Anything else, such as a
    // refused permission, must fail, or an existing object would be presented as new.
    if (e.kind() == KubeError::Kind::Api && e.http_code() == 404) co_return std::nullopt;
    failure = core::error::k8s_client_error_into_command_error(e);
  }
  throw std::move(*failure);
}

// Sends the whole manifest as the patch body, creating the object if it does not exist. With
// dry_run the server works out the result without storing it; with force it takes over fields that
// other managers own.
asio::awaitable<nlohmann::json> server_side_apply(DynamicResourceHandle handle, const Manifest& manifest, bool force,
                                                  bool dry_run) {
  core::k8s::api::PatchOptions options{kFieldManager, force, dry_run};
  // JSON is also valid YAML, so the dumped value suits an apply patch.
  std::string body = manifest.value.dump();
  co_return co_await core::k8s::api::patch_object(std::move(handle.client), std::move(handle.type),
                                                  std::move(handle.ns), manifest.name,
                                                  core::k8s::api::PatchKind::Apply, std::move(body), options);
}

// How an apply that the cluster refused is answered: a 409 is a conflict
// with the server's own message.
K8sApplyResult refused_apply(const KubeError& e) {
  const bool conflict = e.kind() == KubeError::Kind::Api && e.http_code() == 409;
  // A conflict without a status object falls back to the exception's text, as do errors that are
  // no conflict.
  std::string message = conflict && e.status() ? e.status()->message : std::string(e.what());
  return {false, conflict, std::move(message), std::nullopt};
}

}  // namespace

// Reads all arguments before the first wait, so a malformed call fails without a request. The type
// is then looked up by its plural, which gives the scope and path for the read.
asio::awaitable<std::string> k8s_get_resource_yaml(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  const auto type = required_arg<std::string>(inv.args(), inv.name(), "resourceType");
  const auto api_version = required_arg<std::string>(inv.args(), inv.name(), "apiVersion");
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto client = co_await frame_client(ctx, id);
  const ApiDiscovery discovery = co_await fresh_discovery(client);
  const std::optional<DiscoveredResource> resource = find_api_resource_by_type(discovery, type, api_version);
  if (!resource) throw resource_type_not_found_error(type);
  DynamicResourceHandle handle = dynamic_api_for_resource(std::move(client), std::move(ns), *resource);
  auto reading = core::k8s::api::get_object(std::move(handle.client), std::move(handle.type), std::move(handle.ns),
                                            std::move(name));
  nlohmann::json object = co_await run_client_request(std::move(reading));
  const std::string yaml = object_yaml(std::move(object));
  // The answer is JSON, so the YAML goes out as one quoted string with its line breaks escaped.
  co_return nlohmann::json(yaml).dump();
}

// Gives the stored object and the server's preview of the apply side by side, storing nothing.
// Both go through object_yaml, so the fields it strips do not show up as differences.
asio::awaitable<std::string> k8s_dry_run_yaml(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  const auto content = required_arg<std::string>(inv.args(), inv.name(), "yamlContent");
  auto client = co_await frame_client(ctx, id);
  const Manifest manifest = read_manifest(content);
  DynamicResourceHandle handle = co_await manifest_handle(std::move(client), manifest);
  // The handle is passed without a move because the apply below uses it again.
  std::optional<nlohmann::json> current = co_await current_object(handle, manifest.name);
  // The dry run never forces: a conflict with another manager is an error.
  nlohmann::json preview =
      co_await run_client_request(server_side_apply(std::move(handle), manifest, false, true));
  K8sDryRunResult result;
  if (current) result.current_yaml = object_yaml(std::move(*current));
  result.dryrun_yaml = object_yaml(std::move(preview));
  // An object that answered 404 left current_yaml empty, and that alone marks the resource as new.
  result.is_new_resource = !result.current_yaml;
  co_return written_answer(result);
}

// A bad argument, unreadable YAML, an unknown kind or a missing namespace is still a command
// error, since those steps come before the apply. A KubeError from the apply itself becomes a
// result the front-end can show.
asio::awaitable<std::string> k8s_apply_resource_yaml(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  const auto content = required_arg<std::string>(inv.args(), inv.name(), "yamlContent");
  // Force has to be asked for; without it a field owned by another manager makes the server answer
  // 409.
  const bool force = optional_arg<bool>(inv.args(), inv.name(), "force").value_or(false);
  auto client = co_await frame_client(ctx, id);
  const Manifest manifest = read_manifest(content);
  DynamicResourceHandle handle = co_await manifest_handle(std::move(client), manifest);
  // From here on every outcome is an answer, not a command error.
  K8sApplyResult result;
  try {
    const nlohmann::json stored = co_await server_side_apply(std::move(handle), manifest, force, false);
    result = {true, false, "Applied successfully", std::nullopt};
    // Left unset when the stored object carries no version; the apply still counts as a success.
    if (const auto version = text_at(stored, {"metadata", "resourceVersion"})) result.resource_version = *version;
  } catch (const KubeError& e) {
    // For a 409 this sets the conflict flag, which lets the caller tell it from other failures and
    // ask again with force.
    result = refused_apply(e);
  }
  co_return written_answer(result);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
