#include "gui/commands/k8s/reads.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_config_maps(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_config_maps>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_config_map(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_config_map>(ctx, inv);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
