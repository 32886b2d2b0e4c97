/*
 * Carries the front-end's update_tray_menu command to the function of that name in the tray
 * namespace, turning a shell failure into a command error.
 */
#include "gui/tray/tray_command.hpp"

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/tray/menu.hpp"

namespace tidewharf::gui::tray::wrappers {

boost::asio::awaitable<std::string> update_tray_menu(const commands::CommandContext& ctx,
                                                     commands::Invocation& inv) {
  // Read outside the try block, so a bad argument keeps its own error.
  const auto data = commands::required_arg<ipc::TrayMenuData>(inv.args(), inv.name(), "data");
  try {
    tray::update_tray_menu(*ctx.app, data, process_tray_menu_state());
  } catch (const shell::ShellError& e) {
    throw core::error::CommandError(core::error::CommandError::Kind::ShellError, e.what());
  }
  co_return "null";
}

}  // namespace tidewharf::gui::tray::wrappers
