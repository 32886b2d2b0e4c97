#pragma once

// The program's tray icon: made once at set-up with a two-item menu, and
// what its icon and menu items do.

#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::tray {

inline constexpr const char* kTrayId = "main-tray";

// Creates the tray "main-tray" with the program's picture and its first
// menu ("Show/Hide Window", "Quit Tidewharf"); the icon's left click and
// the menu's items act through the handlers below, the "settings" item's
// wait running as a task of `runtime`. Throws ShellError.
void init_tray(const std::shared_ptr<shell::AppHandle>& app, const boost::asio::any_io_executor& runtime);

// Shows the main window and focuses it; nothing when there is none.
// Failures are ignored.
void show_main_window_from_tray(shell::AppHandle& app);

// A chosen menu item, by identifier: "show_hide" toggles the main window,
// "spotlight" shows the palette, "settings" starts the jump to the settings
// page on `runtime` and returns at once, "quit" asks to exit with 0; any
// other identifier does nothing.
void handle_tray_menu_event(const std::shared_ptr<shell::AppHandle>& app, const boost::asio::any_io_executor& runtime,
                            std::string_view id);

// Brings the main window forward and, 100 ms later, tells its page to open
// the settings ("tray:navigate" with "/settings").
boost::asio::awaitable<void> navigate_to_settings_from_tray(std::shared_ptr<shell::AppHandle> app);

}  // namespace tidewharf::gui::tray
