#pragma once

// The tray as the display-free logic sees it: menus of items with
// identifiers, built first and then handed to the icon, and the icon itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::gui::shell {

// One item of a built menu; its text can be changed in place. Throws
// ShellError.
class TrayMenuItem {
 public:
  virtual ~TrayMenuItem() = default;
  virtual void set_text(std::string_view text) = 0;
};

// A menu being assembled, in order. Throws ShellError.
class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
  virtual std::shared_ptr<TrayMenuItem> append_item(std::string_view id, std::string_view text, bool enabled) = 0;
  virtual void append_separator() = 0;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Replaces the icon's menu. Throws ShellError.
  virtual void set_menu(std::shared_ptr<TrayMenu> menu) = 0;
};

// A decoded picture: RGBA, 8 bits a channel, not premultiplied, rows from
// the top.
struct TrayImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  TrayImage icon;
  bool icon_is_template = false;
  std::shared_ptr<TrayMenu> menu;
  // The identifier of a chosen menu item; on the shell's thread.
  std::function<void(std::string_view id)> on_menu_event;
  // The left button released over the icon; on the shell's thread.
  std::function<void()> on_left_click;
};

}  // namespace tidewharf::gui::shell
