#pragma once

// A window event as the shell's run loop delivers it to the program, with
// what the program may do about a close request.

#include <string_view>

namespace tidewharf::gui::shell {

class WindowEvent {
 public:
  virtual ~WindowEvent() = default;
  virtual bool is_close_request() const = 0;
  virtual std::string_view window_label() const = 0;
  // Keeps the window: the close request is refused.
  virtual void prevent_close() = 0;
  // Hides the event's window; whether it could.
  virtual bool hide_window() = 0;
};

}  // namespace tidewharf::gui::shell
