#pragma once

// The wrappers of the engine event commands: the live view and the stored
// history.

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::event_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer monitor_events_filtered(const CommandContext& ctx, Invocation& inv);
Answer load_historical_events(const CommandContext& ctx, Invocation& inv);
Answer export_events(const CommandContext& ctx, Invocation& inv);
Answer get_event_storage_stats(const CommandContext& ctx, Invocation& inv);
Answer clear_event_storage(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::event_wrappers
