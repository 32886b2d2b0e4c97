/*
 * Answers the list and delete commands for persistent volume claims: the list goes straight to the
 * shared list frame, while the delete reads its target first and then awaits the shared change
 * frame.
 */
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_pvcs(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_pvcs>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_delete_pvc(const CommandContext& ctx, Invocation& inv) {
  auto target = read_namespaced_target(inv);
  // The strings are moved out, so target must not be read after this call.
  auto change = delete_command(ctx, std::move(target.cluster_id), core::k8s::kinds::pvcs,
                               std::move(target.ns), std::move(target.name));
  co_return co_await std::move(change);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
