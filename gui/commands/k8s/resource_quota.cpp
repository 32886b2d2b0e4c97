/*
 * Answers the command that lists resource quotas by plugging the core list function into the
 * shared namespaced list frame.
 */
#include "gui/commands/k8s/reads.hpp"

#include "core/k8s/view_ops.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_resource_quotas(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_resource_quotas>(ctx, inv);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
