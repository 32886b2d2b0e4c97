#pragma once

// What the tray, the palette's shortcut and the front-end do to a window
// on the user's behalf. A window that refuses an operation is left as it
// is: these actions report nothing.

#include "gui/shell/window.hpp"

namespace tidewharf::gui::shell {

// Shows the window and gives it the keyboard focus.
void show_and_focus(AppWindow& window);

// Hides a visible window; shows and focuses one that is hidden or whose
// visibility cannot be told.
void toggle_window(AppWindow& window);

}  // namespace tidewharf::gui::shell
