/*
 * Gives the event commands one common signature: each wrapper passes on the state, with the app
 * handle, arguments or channel where the command takes them, and returns the JSON answer dumped to
 * a string.
 */
#include "gui/commands/logs/event_wrappers.hpp"

#include "gui/commands/logs/event_storage.hpp"
#include "gui/commands/logs/events.hpp"

namespace tidewharf::gui::commands::event_wrappers {

Answer monitor_events_filtered(const CommandContext& ctx, Invocation& inv) {
  // A null channel is passed on as it is; the command itself answers it with a missing-argument
  // error.
  auto channel = inv.channel();
  co_return (co_await commands::monitor_events_filtered(ctx.state, inv.args(), std::move(channel))).dump();
}
Answer load_historical_events(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::load_historical_events(ctx.state, *ctx.app, inv.args())).dump();
}
Answer export_events(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::export_events(ctx.state, *ctx.app, inv.args())).dump();
}
Answer get_event_storage_stats(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::get_event_storage_stats(ctx.state, *ctx.app)).dump();
}
Answer clear_event_storage(const CommandContext& ctx, Invocation&) {
  co_return (co_await commands::clear_event_storage(ctx.state, *ctx.app)).dump();
}

}  // namespace tidewharf::gui::commands::event_wrappers
