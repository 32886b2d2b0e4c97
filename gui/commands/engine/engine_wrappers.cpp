/*
 * Adapts the typed engine commands to the text answers of the command table: a wrapper awaits its
 * namesake in the outer namespace and dumps the JSON result. Nothing is caught here, so a failure
 * passes on to the caller.
 */
#include "gui/commands/engine/engine_wrappers.hpp"

#include "gui/commands/engine/state.hpp"
#include "gui/commands/engine/system.hpp"

namespace tidewharf::gui::commands::engine_wrappers {

// The `commands::` prefix matters: without it the name would find this wrapper first.
Answer validate_socket_path(const CommandContext&, Invocation& inv) {
  co_return (co_await commands::validate_socket_path(inv.args())).dump();
}
Answer validate_tcp_address(const CommandContext&, Invocation& inv) {
  co_return (co_await commands::validate_tcp_address(inv.args())).dump();
}
Answer probe_runtime_socket(const CommandContext&, Invocation& inv) {
  co_return (co_await commands::probe_runtime_socket(inv.args())).dump();
}
Answer probe_runtime_tcp(const CommandContext&, Invocation& inv) {
  co_return (co_await commands::probe_runtime_tcp(inv.args())).dump();
}
Answer ping_host(const CommandContext&, Invocation& inv) {
  co_return (co_await commands::ping_host(inv.args())).dump();
}
// Takes no arguments, only the shared state.
Answer system_df(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::system_df(ctx.state)).dump();
}
Answer system_prune(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::system_prune(ctx.state, inv.args())).dump();
}

}  // namespace tidewharf::gui::commands::engine_wrappers
