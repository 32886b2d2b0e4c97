#include "gui/spotlight/spotlight.hpp"

#include <memory>

namespace tidewharf::gui::spotlight {

void toggle_spotlight_window(shell::AppHandle& app, shell::ShortcutState state) {
  if (state != shell::ShortcutState::pressed) return;
  const std::shared_ptr<shell::AppWindow> window = app.get_window(kSpotlightLabel);
  if (!window) return;
  bool visible = false;
  try {
    visible = window->is_visible();
  } catch (const shell::ShellError&) {
    // Unknown visibility counts as hidden: the palette is brought up.
    visible = false;
  }
  if (visible) {
    try {
      window->hide();
    } catch (const shell::ShellError&) {
      // A window that cannot be hidden stays as it is.
      return;
    }
    return;
  }
  try {
    window->show();
  } catch (const shell::ShellError&) {
    // Focusing is still tried: the window may be shown already.
  }
  try {
    window->set_focus();
  } catch (const shell::ShellError&) {
    // Nothing else to do for a window that cannot take the focus.
  }
}

std::string register_spotlight_shortcut(shell::AppHandle& app, std::string_view text) {
  shortcut::ShortcutRegistry* registry = app.global_shortcuts();
  if (registry == nullptr) throw shell::ShellError("global shortcuts are not available");
  std::string accelerator;
  try {
    accelerator = shortcut::parse_accelerator(text);
  } catch (const shortcut::ShortcutError&) {
    // A text the settings got wrong falls back to the default keys, as the
    // settings page shows them.
    accelerator = shortcut::parse_accelerator("Ctrl+;");
  }
  app.set_global_shortcut_handler([&app](shell::ShortcutState state) { toggle_spotlight_window(app, state); });
  registry->register_keys(accelerator);
  return accelerator;
}

}  // namespace tidewharf::gui::spotlight
