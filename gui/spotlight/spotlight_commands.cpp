/*
 * Adapts three front-end calls to the palette's routines: each coroutine reads its required
 * arguments by key, runs the routine on the context's shell and answers the JSON text null.
 */
#include "gui/spotlight/spotlight_commands.hpp"

#include "gui/commands/args.hpp"
#include "gui/spotlight/spotlight.hpp"

namespace tidewharf::gui::spotlight::spotlight_wrappers {

using commands::required_arg;

Answer navigate_main_window(const commands::CommandContext& ctx, commands::Invocation& inv) {
  const auto route = required_arg<std::string>(inv.args(), inv.name(), "route");
  // The spotlight:: qualifier is needed: unqualified, the name would find this wrapper itself.
  spotlight::navigate_main_window(*ctx.app, route);
  co_return "null";
}

Answer update_global_shortcut(const commands::CommandContext& ctx, commands::Invocation& inv) {
  const auto text = required_arg<std::string>(inv.args(), inv.name(), "shortcut");
  spotlight::update_global_shortcut(*ctx.app, text);
  co_return "null";
}

Answer start_spotlight_drag(const commands::CommandContext& ctx, commands::Invocation& inv) {
  (void)required_arg<double>(inv.args(), inv.name(), "x");
  (void)required_arg<double>(inv.args(), inv.name(), "y");
  // Reached only once x, then y, have been read as numbers.
  spotlight::start_spotlight_drag(*ctx.app);
  co_return "null";
}

}  // namespace tidewharf::gui::spotlight::spotlight_wrappers
