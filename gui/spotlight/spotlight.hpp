#pragma once

// The command palette's window, its global shortcut and the routines its
// page calls.

#include <string>
#include <string_view>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::spotlight {

inline constexpr const char* kSpotlightLabel = "spotlight";
inline constexpr const char* kMainLabel = "main";
// The main window's page opens the route this event carries.
inline constexpr const char* kNavigateEvent = "spotlight:navigate";

// The shortcut's handler: a press hides the palette when it is visible and
// otherwise shows and focuses it (also when the visibility cannot be told);
// a release does nothing. Window failures are ignored.
void toggle_spotlight_window(shell::AppHandle& app, shell::ShortcutState state);

// Registers the palette's shortcut from its settings text, the Control and
// semicolon keys when the text does not parse, with the toggle as the
// shell's shortcut handler, and keeps it as the palette's shortcut that a
// later update replaces. Throws shortcut::ShortcutError when the keys
// cannot be had (the palette then has no shortcut until an update gets
// one), and ShellError when the shell has no global shortcuts. The X11 form
// registered.
std::string register_spotlight_shortcut(shell::AppHandle& app, std::string_view text);

// The settings' new palette shortcut in place of the registered one. The
// new keys are registered before the old ones are released, so a text that
// does not parse or keys another program holds leave the old shortcut
// working. Throws CommandError Error with the parser's or the registry's
// text; the same text again succeeds.
void update_global_shortcut(shell::AppHandle& app, std::string_view text);

// The X11 form of the palette's shortcut in force, empty for none.
std::string registered_spotlight_shortcut();

// The palette's choice: the main window's page is sent `route` (a JSON
// string) in "spotlight:navigate", the palette is hidden and the main window
// shown and focused (a minimised one stays minimised). A failed send throws
// CommandError ShellError and leaves the windows alone; window failures and
// missing windows are skipped.
void navigate_main_window(shell::AppHandle& app, std::string_view route);

// A native drag of the palette, which has no title bar to drag by; a
// missing window or a failed drag does nothing.
void start_spotlight_drag(shell::AppHandle& app);

}  // namespace tidewharf::gui::spotlight
