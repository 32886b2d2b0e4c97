#pragma once

// The application shell on Linux: one GtkApplication ("app.tidewharf", so a
// second start hands its command line to the running one), a GtkWindow with
// a WebKitWebView per window label, the front-end served from the embedded
// table under tidewharf-app://localhost/, and the page's bridge. This header
// names no GTK type, so the program's entry stays free of them.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/commands/invocation.hpp"
#include "gui/context/asset_provider.hpp"
#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::shell::gtk {

inline constexpr const char* kApplicationId = "app.tidewharf";
inline constexpr const char* kAppScheme = "tidewharf-app";
inline constexpr const char* kAppOrigin = "tidewharf-app://localhost/";

struct ShellHooks {
  // Once, in the first instance, before the loop runs; it makes the windows
  // through the AppHandle. A throw ends the program with code 1.
  std::function<void()> setup;
  // A front-end call admitted by the bridge (main frame of a page of the
  // program's scheme); the hook answers it.
  std::function<void(commands::Invocation&&)> invoke;
  // The allow-list's check of a call of the shell's own modules (events,
  // windows, web views, dialogs, notifications) from a window; throws, with
  // the text the page gets, when the call is refused.
  std::function<void(const std::string& name, const std::string& window_label)> admit;
  // An exit request; whether the exit may go on. Runs on the GTK thread,
  // which it may block.
  std::function<bool(ExitRequest&)> exit_requested;
};

struct ShellOptions {
  // The context's table of the front-end's files; lives as long as the shell.
  const context::AssetProvider* assets = nullptr;
  // The program's data folder; empty when it cannot be named.
  std::filesystem::path data_dir;
  // Test-only: the pages' console messages go to standard output.
  bool console_to_stdout = false;
  // Test-only: WebKit's WebDriver may drive the main window.
  bool automation = false;
};

class GtkShell : public AppHandle {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  std::filesystem::path app_data_dir() const override;
  std::filesystem::path resource_dir() const override;
  void emit_all(std::string_view event, std::string_view json_payload) override;
  void emit_to(std::string_view window, std::string_view event, std::string_view json_payload) override;
  void request_exit(int code) override;
  std::shared_ptr<AppWindow> create_window(const WindowSpec& spec) override;
  std::shared_ptr<AppWindow> get_window(std::string_view label) override;
  void listen(std::string_view event, std::function<void(std::string_view)> handler) override;
  shortcut::ShortcutRegistry* global_shortcuts() override;
  void set_global_shortcut_handler(std::function<void(ShortcutState)> handler) override;
  std::shared_ptr<TrayMenu> new_tray_menu() override;
  std::shared_ptr<TrayIcon> create_tray(TraySpec spec) override;
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) override;

  // Runs the application until it exits; the exit code. In a second start
  // the command line goes to the running instance and this returns 0.
  int run(int argc, char** argv, ShellHooks hooks);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::gui::shell::gtk
