#pragma once

// The program's tray icon and its menu.

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::tray {

inline constexpr const char* kTrayId = "main-tray";

// Creates the tray with its first menu. Throws ShellError.
void init_tray(shell::AppHandle& app);

}  // namespace tidewharf::gui::tray
