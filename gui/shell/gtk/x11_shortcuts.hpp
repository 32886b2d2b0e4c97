#pragma once

// Global shortcuts on X11: a passive grab of the keys on the root window,
// also with Caps Lock and Num Lock on, and the presses read from the root
// window's events. GTK thread only.

#include <functional>
#include <string>
#include <vector>

#include "gui/shortcut/accelerator.hpp"

namespace tidewharf::gui::shell::gtk {

class X11Shortcuts : public shortcut::ShortcutRegistry {
 public:
  // `on_press` runs on the GTK thread for each press of a registered
  // shortcut; releases are not reported.
  explicit X11Shortcuts(std::function<void()> on_press);
  ~X11Shortcuts() override;
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  void register_keys(const std::string& accelerator) override;
  void unregister_keys(const std::string& accelerator) override;

  struct Grab {
    std::string accelerator;
    unsigned keycode;
    unsigned modifiers;
  };
  // For the event filter.
  void pressed(unsigned keycode, unsigned state) const;

 private:
  std::function<void()> on_press_;
  std::vector<Grab> grabs_;
  bool filtering_ = false;
};

}  // namespace tidewharf::gui::shell::gtk
