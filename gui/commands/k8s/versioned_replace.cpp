/*
 * Stores an edit to one cluster object only while its resourceVersion is the one the caller names.
 * A single coroutine reads, compares, edits and replaces in that order, and a failure at any step
 * ends it before the next.
 */
#include "gui/commands/k8s/versioned_replace.hpp"

#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/object.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s {
namespace asio = boost::asio;
namespace api = core::k8s::api;

asio::awaitable<std::string> replace_if_unchanged(state::KubeClient client, api::ResourceType type,
                                                  std::string ns, std::string name,
                                                  std::string expected_version,
                                                  std::function<void(nlohmann::json&)> edit) {
  // Nothing is moved here, because the replace below needs client, type, ns and name again.
  nlohmann::json object = co_await run_client_request(api::get_object(client, type, ns, name));
  // An object without a version reads as empty text and so matches only an empty expected_version.
  const std::string current = core::k8s::Field(object)["metadata"]["resourceVersion"].str_or();
  if (current != expected_version) {
    throw core::error::CommandError(core::error::CommandError::Kind::Conflict,
                                    kStaleVersionMessage);
  }
  try {
    edit(object);
  } catch (const api::KubeError& e) {
    // A stored value the client could not read (a secret's base64).
    throw core::error::k8s_client_error_into_command_error(e);
  }
  nlohmann::json written = co_await run_client_request(api::replace_object(
      std::move(client), std::move(type), std::move(ns), std::move(name), std::move(object)));
  co_return core::k8s::Field(written)["metadata"]["resourceVersion"].str_or();
}

}  // namespace tidewharf::gui::commands::k8s
