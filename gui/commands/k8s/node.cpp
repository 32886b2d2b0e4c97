#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_nodes(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_nodes, ItemsOnly>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_node(const CommandContext& ctx, Invocation& inv) {
  return cluster_get_command<&core::k8s::get_k8s_node>(ctx, inv);
}

namespace {

boost::asio::awaitable<std::string> set_unschedulable(const CommandContext& ctx, Invocation& inv,
                                                      bool unschedulable) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto change = merge_patch_command(ctx, std::move(id), core::k8s::kinds::nodes, std::nullopt,
                                    std::move(name), build_unschedulable_patch(unschedulable));
  co_return co_await std::move(change);
}

}  // namespace

boost::asio::awaitable<std::string> k8s_cordon_node(const CommandContext& ctx, Invocation& inv) {
  auto change = set_unschedulable(ctx, inv, true);
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_uncordon_node(const CommandContext& ctx, Invocation& inv) {
  auto change = set_unschedulable(ctx, inv, false);
  co_return co_await std::move(change);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
