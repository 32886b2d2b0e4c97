#pragma once

// Global-shortcut texts as the settings write them ("Ctrl+;", "Alt+Shift+K",
// "Super+F5") and their X11 form ("<Control>semicolon"), and replacing the
// registered shortcut without ever losing it to a failed registration.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tidewharf::gui::shortcut {

class ShortcutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Modifiers (any case): Ctrl, Control, CmdOrCtrl, CommandOrControl, Shift,
// Alt, Option, Super, Meta, Cmd, Command. Keys: letters, digits, F1 to F24,
// the punctuation keys, Space, Enter, Tab, Escape, Backspace, Delete,
// Insert, Home, End, PageUp, PageDown and the arrows. Exactly one key, last.
// Modifiers come out in one order, so equal shortcuts give equal texts.
// Throws ShortcutError.
std::string parse_accelerator(std::string_view text);

// The shell's registry of global shortcuts in the X11 form. register_keys
// throws ShortcutError when the keys cannot be had (another client holds
// them).
class ShortcutRegistry {
 public:
  virtual ~ShortcutRegistry() = default;
  virtual void register_keys(const std::string& accelerator) = 0;
  virtual void unregister_keys(const std::string& accelerator) = 0;
};

// Makes `text` the one registered shortcut in place of `current` (the X11
// form, empty for none) and returns its X11 form. The new one is registered
// before the old is released, so a text that does not parse or keys that
// cannot be had leave the old shortcut working; the ShortcutError is thrown.
std::string replace_shortcut(ShortcutRegistry& registry, const std::string& current, std::string_view text);

}  // namespace tidewharf::gui::shortcut
