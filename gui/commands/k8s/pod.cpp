#include "gui/commands/k8s/reads.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/view_ops.hpp"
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

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
