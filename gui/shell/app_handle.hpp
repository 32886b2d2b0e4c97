#pragma once

// What the desktop program's logic needs of the application shell, so that
// the state, the commands and the exit path run without a display. The GTK
// shell implements it; tests use testing/recording_app_handle.hpp.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gui/shell/tray.hpp"
#include "gui/shell/window.hpp"
#include "gui/shortcut/accelerator.hpp"

namespace tidewharf::gui::shell {

// The shell could not name one of its folders.
class ShellPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A front-end channel object handed to a command: the program sends it JSON
// texts in order. send answers whether the message was delivered; a channel
// whose page has gone answers false from then on.
class FrontendChannel {
 public:
  virtual ~FrontendChannel() = default;
  virtual bool send(std::string json_text) = 0;
};

// One exit request of the shell, as its run-event handler sees it.
class ExitRequest {
 public:
  virtual ~ExitRequest() = default;
  // The exit code asked for; none for a plain close of the last window.
  virtual std::optional<int> code() const = 0;
  // Keeps the program running this time.
  virtual void prevent_exit() = 0;
};

// An exit request that only records whether a handler refused it: what the
// shell hands its exit handlers, and what tests hand them.
class PlainExitRequest final : public ExitRequest {
 public:
  explicit PlainExitRequest(std::optional<int> code) : code_(code) {}
  std::optional<int> code() const override { return code_; }
  void prevent_exit() override { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  std::optional<int> code_;
  bool prevented_ = false;
};

// A global shortcut's key going down or coming up.
enum class ShortcutState { pressed, released };

// The restart request's exit code, which is never refused.
inline constexpr int kRestartExitCode = 2147483647;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The folder of the program's own files ($XDG_DATA_HOME/app.tidewharf).
  // Throws ShellPathError.
  virtual std::filesystem::path app_data_dir() const = 0;
  // The folder the program's resources were installed in. Throws
  // ShellPathError.
  virtual std::filesystem::path resource_dir() const = 0;
  // An event with a JSON payload to every window, or to the window labelled
  // `window`.
  virtual void emit_all(std::string_view event, std::string_view json_payload) = 0;
  virtual void emit_to(std::string_view window, std::string_view event, std::string_view json_payload) = 0;
  // Asks the shell to end the program with the code (the restart code
  // restarts it).
  virtual void request_exit(int code) = 0;

  // The shell's windows: one made from its spec (throws ShellError), and the
  // one with a label (null when there is none).
  virtual std::shared_ptr<AppWindow> create_window(const WindowSpec& spec);
  virtual std::shared_ptr<AppWindow> get_window(std::string_view label);

  // A program-side listener of an application-wide event, such as the
  // deep-link service's "deep-link://new-url"; called on the shell's thread
  // with the event's JSON payload.
  virtual void listen(std::string_view event, std::function<void(std::string_view json_payload)> handler);

  // The registry of global shortcuts (X11 form), null when the shell has
  // none; every press or release of a registered shortcut calls the handler
  // set last, on the shell's thread.
  virtual shortcut::ShortcutRegistry* global_shortcuts();
  virtual void set_global_shortcut_handler(std::function<void(ShortcutState)> handler);

  // The tray: a new empty menu and a new icon (both throw ShellError), and
  // the icon with an identifier (null when there is none).
  virtual std::shared_ptr<TrayMenu> new_tray_menu();
  virtual std::shared_ptr<TrayIcon> create_tray(TraySpec spec);
  virtual std::shared_ptr<TrayIcon> tray_by_id(std::string_view id);
};

}  // namespace tidewharf::gui::shell
