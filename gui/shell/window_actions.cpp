#include "gui/shell/window_actions.hpp"

namespace tidewharf::gui::shell {

void show_and_focus(AppWindow& window) {
  try {
    window.show();
  } catch (const ShellError&) {
    // Focusing is still tried: the window may be shown already.
  }
  try {
    window.set_focus();
  } catch (const ShellError&) {
    // Nothing else to do for a window that cannot take the focus.
  }
}

void toggle_window(AppWindow& window) {
  bool visible = false;
  try {
    visible = window.is_visible();
  } catch (const ShellError&) {
    // Unknown visibility counts as hidden: the window is brought up.
    visible = false;
  }
  if (!visible) {
    show_and_focus(window);
    return;
  }
  try {
    window.hide();
  } catch (const ShellError&) {
    // A window that cannot be hidden stays as it is.
  }
}

}  // namespace tidewharf::gui::shell
