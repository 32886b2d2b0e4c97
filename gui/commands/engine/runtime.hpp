#pragma once

// `get_current_runtime_context`: the runtime context (preference, detected
// engine kind, API version) of the engine connection in use.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::runtime_commands {

boost::asio::awaitable<std::string> get_current_runtime_context(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::runtime_commands
