#include "gui/commands/k8s/reads.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/view_ops.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_namespaces(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_namespaces>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_list_namespace_details(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_namespace_details>(ctx, inv);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
