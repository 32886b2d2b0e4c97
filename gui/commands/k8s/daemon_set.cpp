/*
 * Lists, reads and restarts daemon sets by handing each command to shared code, which needs only
 * the core function or the resource name from here.
 */
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_daemon_sets(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_daemon_sets>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_daemon_set(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_daemon_set>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_restart_daemon_set(const CommandContext& ctx,
                                                           Invocation& inv) {
  // The shared restart serves several workload kinds, so the plural resource name has to say which
  // one is meant.
  return restart_workload_command(ctx, inv, "daemonsets");
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
