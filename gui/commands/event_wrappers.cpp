#include "gui/commands/event_wrappers.hpp"

#include "gui/commands/event_storage.hpp"

namespace tidewharf::gui::commands::event_wrappers {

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
