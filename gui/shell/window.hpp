#pragma once

// The program's windows as the display-free logic sees them: what a window
// looks like when it is made, and what may be done with it afterwards.

#include <stdexcept>
#include <string>

namespace tidewharf::gui::shell {

// A failure of the shell itself (a window, the tray, an event), with the
// shell's own text.
class ShellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A window's size and manners at creation; sizes in logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;  // relative to the program's own origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool decorations = false;
  bool visible = true;
  bool resizable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool in_taskbar = true;
  bool shadow = true;
  bool centred = false;
};

// One live window. Each operation is carried out on the shell's thread and
// throws ShellError when it cannot be (the window has gone meanwhile).
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual std::string label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Restores a minimised window.
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  virtual bool is_visible() = 0;
  // Lets the pointer move the window until the button is released.
  virtual void start_dragging() = 0;
};

}  // namespace tidewharf::gui::shell
