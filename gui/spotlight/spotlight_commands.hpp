#pragma once

// The front-end commands of the command palette: `navigate_main_window`
// {route}, `update_global_shortcut` {shortcut} and `start_spotlight_drag`
// {x, y}. Each answers null, or its CommandError.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::spotlight::spotlight_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer navigate_main_window(const commands::CommandContext& ctx, commands::Invocation& inv);
Answer update_global_shortcut(const commands::CommandContext& ctx, commands::Invocation& inv);
// The pointer position is read (so a call without it is refused) but the
// desktop's own drag follows the pointer.
Answer start_spotlight_drag(const commands::CommandContext& ctx, commands::Invocation& inv);

}  // namespace tidewharf::gui::spotlight::spotlight_wrappers
