#include "gui/commands/k8s/reads.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_secrets(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_secrets>(ctx, inv);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
