/*
 * Serves the stateful set commands: list, detail, scale and restart. The reads only name a core
 * function for the shared frames. The changes build on shared change helpers, scaling as a merge
 * patch of the replica count and restarting through the helper that takes the workload's plural
 * resource name.
 */
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_stateful_sets(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_stateful_sets>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_stateful_set(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_stateful_set>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_scale_stateful_set(const CommandContext& ctx,
                                                           Invocation& inv) {
  auto target = read_namespaced_target(inv);
  // Read before the change is built, so a missing or mistyped count is refused without a request
  // to the cluster. The range is not checked here.
  const auto replicas = required_arg<std::int32_t>(inv.args(), inv.name(), "replicas");
  auto change = merge_patch_command(ctx, std::move(target.cluster_id),
                                    core::k8s::kinds::stateful_sets, std::move(target.ns),
                                    std::move(target.name), build_replicas_patch(replicas));
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_restart_stateful_set(const CommandContext& ctx,
                                                             Invocation& inv) {
  // The plural name selects the workload kind, so it must stay the one the Kubernetes API uses.
  return restart_workload_command(ctx, inv, "statefulsets");
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
