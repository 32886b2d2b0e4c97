/*
 * Adapts the statistics, engine figure, process and terminal commands to the one signature of the
 * command table. A wrapper passes on the state, and the arguments or channel where the command
 * takes them, awaits the json result and answers its text.
 */
#include "gui/commands/container/container_wrappers.hpp"

#include "gui/commands/container/stats.hpp"
#include "gui/commands/container/terminal.hpp"
#include "gui/commands/container/top.hpp"

namespace tidewharf::gui::commands::container_wrappers {

Answer stats(const CommandContext& ctx, Invocation& inv) {
  // Taken from the invocation before the command's coroutine is made, then handed over by move, so
  // the wrapper keeps no hold on it.
  auto channel = inv.channel();
  co_return (co_await commands::stats(ctx.state, inv.args(), std::move(channel))).dump();
}
// The unnamed invocation means that arguments sent along are not looked at.
Answer docker_info(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::docker_info(ctx.state)).dump();
}
Answer overview_stats(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::overview_stats(ctx.state)).dump();
}
Answer all_containers_stats(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::all_containers_stats(ctx.state)).dump();
}
Answer container_top(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::container_top(ctx.state, inv.args())).dump();
}
Answer open_terminal(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  co_return (co_await commands::open_terminal(ctx.state, inv.args(), std::move(channel))).dump();
}
Answer resize_terminal(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::resize_terminal(ctx.state, inv.args())).dump();
}
Answer handle_terminal_event(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::handle_terminal_event(ctx.state, inv.args())).dump();
}

}  // namespace tidewharf::gui::commands::container_wrappers
