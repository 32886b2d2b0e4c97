/*
 * Answers the role and role binding views by handing each command's core operation, as a template
 * argument, to one of the shared frames. The frame chosen decides which arguments are read: the
 * cluster ones take no namespace, and the get ones need a name. The functions are not coroutines
 * themselves; each returns the awaitable its frame made.
 */
#include "gui/commands/k8s/reads.hpp"

#include "core/k8s/k8s_ops.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

// This is namespace_list_command, one letter short of the namespaced_list_command used for role
// bindings. Here the namespace is required and an empty one is refused; there it may be left out.
boost::asio::awaitable<std::string> k8s_list_roles(const CommandContext& ctx, Invocation& inv) {
  return namespace_list_command<&core::k8s::list_k8s_roles>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_role_rules(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_role>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_list_cluster_roles(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_cluster_roles>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_cluster_role_rules(const CommandContext& ctx, Invocation& inv) {
  return cluster_get_command<&core::k8s::get_k8s_cluster_role>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_list_role_bindings(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_role_bindings>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_role_binding_detail(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_role_binding>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_list_cluster_role_bindings(const CommandContext& ctx, Invocation& inv) {
  return cluster_list_command<&core::k8s::list_k8s_cluster_role_bindings>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_cluster_role_binding_detail(const CommandContext& ctx, Invocation& inv) {
  return cluster_get_command<&core::k8s::get_k8s_cluster_role_binding>(ctx, inv);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
