#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/view_ops.hpp"
#include "core/error/command_error.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/namespace.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_namespaces(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_namespaces>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_list_namespace_details(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_namespace_details>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_create_namespace(const CommandContext& ctx,
                                                         Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto client = co_await frame_client(ctx, id);
  nlohmann::json object = {
      {"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", std::move(name)}}}};
  co_await run_client_request(core::k8s::api::create_object(
      std::move(client), core::k8s::kinds::namespaces, std::nullopt, std::move(object)));
  co_return kNullAnswer;
}

boost::asio::awaitable<std::string> k8s_delete_namespace(const CommandContext& ctx,
                                                         Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  // Before the cluster is looked up: these go whatever cluster is meant.
  if (core::k8s::is_protected_namespace(name)) {
    throw core::error::CommandError(core::error::CommandError::Kind::Other,
                                    core::k8s::protected_namespace_message(name));
  }
  auto change = delete_command(ctx, std::move(id), core::k8s::kinds::namespaces, std::nullopt,
                               std::move(name));
  co_return co_await std::move(change);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
