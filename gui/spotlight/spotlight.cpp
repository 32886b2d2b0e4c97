#include "gui/spotlight/spotlight.hpp"

#include <memory>

#include "gui/shell/window_actions.hpp"

namespace tidewharf::gui::spotlight {

void toggle_spotlight_window(shell::AppHandle& app, shell::ShortcutState state) {
  if (state != shell::ShortcutState::pressed) return;
  const std::shared_ptr<shell::AppWindow> window = app.get_window(kSpotlightLabel);
  if (window) shell::toggle_window(*window);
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
