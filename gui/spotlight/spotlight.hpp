#pragma once

// The command palette's window and its global shortcut.

#include <string>
#include <string_view>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::spotlight {

inline constexpr const char* kSpotlightLabel = "spotlight";

// The shortcut's handler: a press hides the palette when it is visible and
// otherwise shows and focuses it (also when the visibility cannot be told);
// a release does nothing. Window failures are ignored.
void toggle_spotlight_window(shell::AppHandle& app, shell::ShortcutState state);

// Registers the palette's shortcut from its settings text, the Control and
// semicolon keys when the text does not parse, with the toggle as the
// shell's shortcut handler. Throws shortcut::ShortcutError when the keys
// cannot be had, and ShellError when the shell has no global shortcuts.
// The X11 form registered.
std::string register_spotlight_shortcut(shell::AppHandle& app, std::string_view text);

}  // namespace tidewharf::gui::spotlight
