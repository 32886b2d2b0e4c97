#include "gui/spotlight/spotlight.hpp"

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"

#include "gui/shell/window_actions.hpp"

namespace tidewharf::gui::spotlight {

namespace {

using core::error::CommandError;

// A window operation whose failure changes nothing for the caller: the
// window has gone meanwhile, or the desktop refused.
template <class Op>
void ignoring_window_failure(shell::AppWindow& window, Op op) {
  try {
    (window.*op)();
  } catch (const shell::ShellError&) {
    // Left as it is: the palette's routines never fail on a window.
  }
}

// The palette's one shortcut for the program's run, as registered; the lock
// also keeps two updates from interleaving their register and release steps.
struct RegisteredShortcut {
  std::mutex mutex;
  std::string accelerator;
};

RegisteredShortcut& registered() {
  static RegisteredShortcut shortcut;
  return shortcut;
}

shortcut::ShortcutRegistry& registry_of(shell::AppHandle& app) {
  shortcut::ShortcutRegistry* registry = app.global_shortcuts();
  if (registry == nullptr) throw shell::ShellError("global shortcuts are not available");
  return *registry;
}

// The handler lives in the shell it refers to, so the reference stays good.
void bind_toggle(shell::AppHandle& app) {
  app.set_global_shortcut_handler([&app](shell::ShortcutState state) { toggle_spotlight_window(app, state); });
}

}  // namespace

void toggle_spotlight_window(shell::AppHandle& app, shell::ShortcutState state) {
  if (state != shell::ShortcutState::pressed) return;
  const std::shared_ptr<shell::AppWindow> window = app.get_window(kSpotlightLabel);
  if (window) shell::toggle_window(*window);
}

std::string register_spotlight_shortcut(shell::AppHandle& app, std::string_view text) {
  shortcut::ShortcutRegistry& registry = registry_of(app);
  std::string accelerator;
  try {
    accelerator = shortcut::parse_accelerator(text);
  } catch (const shortcut::ShortcutError&) {
    // A text the settings got wrong falls back to the default keys, as the
    // settings page shows them.
    accelerator = shortcut::parse_accelerator("Ctrl+;");
  }
  RegisteredShortcut& current = registered();
  std::lock_guard lock(current.mutex);
  // This shell's first shortcut: nothing of an earlier one is released.
  current.accelerator.clear();
  bind_toggle(app);
  registry.register_keys(accelerator);
  current.accelerator = accelerator;
  return accelerator;
}

void update_global_shortcut(shell::AppHandle& app, std::string_view text) {
  RegisteredShortcut& current = registered();
  std::lock_guard lock(current.mutex);
  try {
    shortcut::ShortcutRegistry& registry = registry_of(app);
    bind_toggle(app);
    current.accelerator = shortcut::replace_shortcut(registry, current.accelerator, text);
  } catch (const shortcut::ShortcutError& e) {
    throw CommandError(CommandError::Kind::Error, e.what());
  } catch (const shell::ShellError& e) {
    throw CommandError(CommandError::Kind::Error, e.what());
  }
}

std::string registered_spotlight_shortcut() {
  RegisteredShortcut& current = registered();
  std::lock_guard lock(current.mutex);
  return current.accelerator;
}

void navigate_main_window(shell::AppHandle& app, std::string_view route) {
  try {
    app.emit_to(kMainLabel, kNavigateEvent, nlohmann::json(std::string(route)).dump());
  } catch (const shell::ShellError& e) {
    throw CommandError(CommandError::Kind::ShellError, e.what());
  }
  if (const auto palette = app.get_window(kSpotlightLabel)) ignoring_window_failure(*palette, &shell::AppWindow::hide);
  if (const auto main = app.get_window(kMainLabel)) {
    shell::show_and_focus(*main);
  }
}

void start_spotlight_drag(shell::AppHandle& app) {
  if (const auto palette = app.get_window(kSpotlightLabel)) {
    ignoring_window_failure(*palette, &shell::AppWindow::start_dragging);
  }
}

}  // namespace tidewharf::gui::spotlight
