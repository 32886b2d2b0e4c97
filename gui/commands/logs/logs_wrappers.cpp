/*
 * Each coroutine awaits the command of the same name and dumps its answer to text; only
 * handle_logs also moves a channel of the invocation into its command.
 */
#include "gui/commands/logs/logs_wrappers.hpp"

#include "gui/commands/logs/logs.hpp"

namespace tidewharf::gui::commands::logs_wrappers {

Answer handle_logs(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  co_return (co_await commands::handle_logs(ctx.state, inv.args(), std::move(channel))).dump();
}
Answer load_more_logs(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::load_more_logs(ctx.state, inv.args())).dump();
}
Answer handle_export_logs(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::handle_export_logs(ctx.state, inv.args())).dump();
}

}  // namespace tidewharf::gui::commands::logs_wrappers
