/*
 * Answers the read commands for persistent volumes and storage classes. Both kinds are
 * cluster-wide in Kubernetes, so they use the cluster frames, which are given a core function and
 * take no namespace from here.
 */
#include "gui/commands/k8s/reads.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_pvs(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_pvs, ItemsOnly>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_pv(const CommandContext& ctx, Invocation& inv) {
  return cluster_get_command<&core::k8s::get_k8s_pv>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_list_storage_classes(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_storage_classes>(ctx, inv);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
