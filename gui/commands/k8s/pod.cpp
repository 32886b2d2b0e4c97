#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/view_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_pods(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_pods>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_describe_pod(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::describe_k8s_pod>(ctx, inv, "podName");
}

boost::asio::awaitable<std::string> k8s_get_pod(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_pod>(ctx, inv, "podName");
}

boost::asio::awaitable<std::string> k8s_delete_pod(const CommandContext& ctx, Invocation& inv) {
  auto target = read_namespaced_target(inv, "podName");
  const bool force = optional_arg<bool>(inv.args(), inv.name(), "force").value_or(false);
  core::k8s::api::DeleteOptions options;
  if (force) options.grace_period_seconds = 0;
  auto change = delete_command(ctx, std::move(target.cluster_id), core::k8s::kinds::pods,
                               std::move(target.ns), std::move(target.name), std::move(options));
  co_return co_await std::move(change);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
