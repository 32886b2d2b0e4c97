/*
 * Serves the secret commands: list, detail with the pods that use the secret, edit of its text
 * values, download of one value and delete. List and delete go through shared frames, while the
 * others read the target from the arguments, obtain the cluster's client and then work on the
 * secret's raw JSON. The detail tolerates a failed pod listing, but a failed read of the secret
 * fails the command. An edit sends the resource version the caller last saw, so it is tied to the
 * state the user was looking at.
 */
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include <map>
#include <memory>
#include <spdlog/spdlog.h>
#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/config.hpp"
#include "core/k8s/kube_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/versioned_replace.hpp"
#include "platform/base64.hpp"
#include "platform/logging.hpp"
#include "platform/utf8.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_secrets(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_secrets>(ctx, inv);
}

namespace {

namespace api = core::k8s::api;
namespace kinds = core::k8s::kinds;

std::shared_ptr<spdlog::logger> secret_log() {
  return platform::module_logger("tidewharf_lib::commands::k8s");
}

// The consumer index of the namespace's pods; none when they cannot be
// listed (the detail is answered without consumers then).
boost::asio::awaitable<std::optional<core::k8s::SecretConsumerIndex>> namespace_consumers(
    state::KubeClient client, std::string ns) {
  try {
    core::k8s::ListParams every_pod;
    // The namespace is passed as a copy because the catch below still names it in the log.
    nlohmann::json pods =
        co_await api::list_objects(std::move(client), kinds::pods, ns, std::move(every_pod));
    co_return core::k8s::index_secret_consumers(core::k8s::list_items(std::move(pods)));
  } catch (const api::KubeError& e) {
    // Only a KubeError is swallowed, and at debug level, since the secret itself can still be
    // shown. Other exceptions pass on to the command.
    secret_log()->debug(
        "the pods of namespace {} could not be listed for the secret's consumers: {}", ns,
        e.what());
  }
  co_return std::nullopt;
}

}  // namespace

boost::asio::awaitable<std::string> k8s_get_secret(const CommandContext& ctx, Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto client = co_await frame_client(ctx, target.cluster_id);
  // The client is copied into this request because the pod listing below takes the original.
  nlohmann::json secret =
      co_await run_client_request(api::get_object(client, kinds::secrets, target.ns, target.name));
  auto index = co_await namespace_consumers(std::move(client), target.ns);
  auto consumers = core::k8s::lookup_secret_consumers(core::k8s::Field(secret), index);
  // Held in an optional so that it can be filled inside the try and still be used after it.
  std::optional<core::k8s::K8sSecretDetail> detail;
  try {
    detail = core::k8s::secret_detail_from_k8s(core::k8s::Field(secret), std::move(consumers));
  } catch (const api::KubeError& e) {
    throw core::error::k8s_client_error_into_command_error(e);
  }
  co_return written_answer(*detail);
}

boost::asio::awaitable<std::string> k8s_update_secret_data(const CommandContext& ctx,
                                                           Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto data = required_arg<core::k8s::StringMap>(inv.args(), inv.name(), "data");
  auto expected = required_arg<std::string>(inv.args(), inv.name(), "expectedResourceVersion");
  auto client = co_await frame_client(ctx, target.cluster_id);
  // Binary values cannot be edited as text: they stay unless the user
  // gave their key a text; text values not given are removed.
  auto replace_data = [data = std::move(data)](nlohmann::json& secret) {
    std::map<std::string, std::string> written;
    for (auto& [key, bytes] : core::k8s::secret_data_bytes(core::k8s::Field(secret))) {
      if (!platform::valid_utf8(bytes)) written.emplace(key, std::move(bytes));
    }
    // Runs after the binary values are kept, so a text sent for a binary key replaces its bytes.
    for (const auto& [key, text] : data) written[key] = text;
    // Starts as an object so that a secret left without keys is written with an empty map and not
    // with null.
    nlohmann::json encoded = nlohmann::json::object();
    for (const auto& [key, bytes] : written) encoded[key] = platform::encode_base64(bytes);
    secret["data"] = std::move(encoded);
  };
  // The edit is handed over as a function on the secret's JSON together with the expected version,
  // and the version that comes back is answered to the caller for its next edit.
  const std::string version = co_await replace_if_unchanged(
      std::move(client), kinds::secrets, std::move(target.ns), std::move(target.name),
      std::move(expected), std::move(replace_data));
  co_return written_answer(version);
}

boost::asio::awaitable<std::string> k8s_download_secret_value(const CommandContext& ctx,
                                                              Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto key = required_arg<std::string>(inv.args(), inv.name(), "key");
  auto client = co_await frame_client(ctx, target.cluster_id);
  nlohmann::json secret = co_await run_client_request(
      api::get_object(std::move(client), kinds::secrets, target.ns, target.name));
  std::map<std::string, std::string> values;
  try {
    values = core::k8s::secret_data_bytes(core::k8s::Field(secret));
  } catch (const api::KubeError& e) {
    throw core::error::k8s_client_error_into_command_error(e);
  }
  // A missing key is answered as NotFound, while a key with an empty value is found and answered
  // as an empty text.
  const auto found = values.find(key);
  if (found == values.end()) {
    throw core::error::CommandError(core::error::CommandError::Kind::NotFound,
                                    "Key '" + key + "' not found in secret");
  }
  // The value may be any bytes, which a JSON string cannot carry, so it travels as base64.
  co_return written_answer(platform::encode_base64(found->second));
}

boost::asio::awaitable<std::string> k8s_delete_secret(const CommandContext& ctx, Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto change = delete_command(ctx, std::move(target.cluster_id), kinds::secrets,
                               std::move(target.ns), std::move(target.name));
  co_return co_await std::move(change);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
