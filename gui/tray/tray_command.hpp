#pragma once

// The front-end's command for the tray menu.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::tray::wrappers {

// update_tray_menu {data}: null, or the shell's error.
boost::asio::awaitable<std::string> update_tray_menu(const commands::CommandContext& ctx,
                                                     commands::Invocation& inv);

}  // namespace tidewharf::gui::tray::wrappers
