#include "gui/commands/engine/runtime.hpp"

#include "core/host_resolver/runtime_records.hpp"
#include "gui/state/app_state.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands::runtime_commands {

boost::asio::awaitable<std::string> get_current_runtime_context(const CommandContext& ctx, Invocation&) {
  const auto context = co_await state::current_runtime_context(ctx.state);
  co_return json::to_text(context);
}

}  // namespace tidewharf::gui::commands::runtime_commands
