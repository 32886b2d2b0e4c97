#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::shell {

// A shell without windows, shortcuts or a tray (a headless host of the
// logic) answers as a desktop would where none of them exist.

std::shared_ptr<AppWindow> AppHandle::create_window(const WindowSpec& spec) {
  throw ShellError("this shell cannot create the window \"" + spec.label + "\"");
}

std::shared_ptr<AppWindow> AppHandle::get_window(std::string_view) { return nullptr; }

void AppHandle::listen(std::string_view, std::function<void(std::string_view)>) {}

shortcut::ShortcutRegistry* AppHandle::global_shortcuts() { return nullptr; }

void AppHandle::set_global_shortcut_handler(std::function<void(ShortcutState)>) {}

std::shared_ptr<TrayMenu> AppHandle::new_tray_menu() { throw ShellError("this shell has no tray"); }

std::shared_ptr<TrayIcon> AppHandle::create_tray(TraySpec) { throw ShellError("this shell has no tray"); }

std::shared_ptr<TrayIcon> AppHandle::tray_by_id(std::string_view) { return nullptr; }

}  // namespace tidewharf::gui::shell
