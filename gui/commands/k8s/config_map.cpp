/*
 * Lists, reads, deletes and edits config maps for the GUI. Reads go through shared templates bound
 * to a core function, and deletion through the shared delete command. The data edit takes its own
 * path: it reads its arguments, obtains the cluster's client and replaces the object only if its
 * version is still the one the caller saw.
 */
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/versioned_replace.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_config_maps(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_config_maps>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_config_map(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_config_map>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_delete_config_map(const CommandContext& ctx,
                                                          Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto change = delete_command(ctx, std::move(target.cluster_id), core::k8s::kinds::config_maps,
                               std::move(target.ns), std::move(target.name));
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_update_config_map_data(const CommandContext& ctx,
                                                               Invocation& inv) {
  auto target = read_namespaced_target(inv);
  // Arguments are read before the first wait, so a bad one fails the command before a client is
  // looked up.
  auto data = required_arg<core::k8s::StringMap>(inv.args(), inv.name(), "data");
  auto expected = required_arg<std::string>(inv.args(), inv.name(), "expectedResourceVersion");
  auto client = co_await frame_client(ctx, target.cluster_id);
  // The whole data map is the user's: keys they removed go too.
  auto replace_data = [data = std::move(data)](nlohmann::json& config_map) {
    // An empty map is written as an explicit {} so that data stays an object after its last key is
    // removed.
    config_map["data"] = data.empty() ? nlohmann::json::object() : nlohmann::json(data);
  };
  // The answer carries the version returned by this replace.
  const std::string version = co_await replace_if_unchanged(
      std::move(client), core::k8s::kinds::config_maps, std::move(target.ns),
      std::move(target.name), std::move(expected), std::move(replace_data));
  co_return written_answer(version);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
