#pragma once

// The main window's close rule: once the tray exists, closing the main
// window hides it and the program keeps running in the tray.

#include <atomic>

#include "gui/shell/window_event.hpp"

namespace tidewharf::gui::commands {

// Set once by the set-up when the tray has been created; never reset.
extern std::atomic<bool> tray_ready;

// A close request of the window "main" while the tray is ready is refused
// and the window hidden (a failure to hide leaves it as it was); every
// other event, and every other window, is left to the shell.
void handle_main_window_event(shell::WindowEvent& event);

}  // namespace tidewharf::gui::commands
