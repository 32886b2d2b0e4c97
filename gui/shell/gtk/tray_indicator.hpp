#pragma once

// The tray on Linux: an application indicator on the session bus with a
// GtkMenu, whose item texts change in place. The indicator protocol has no
// plain left click on the icon; its secondary activation stands for it. The
// menus, items and indicators are touched on the GTK thread only; callers
// may be on any thread. This header names no GTK type.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gui/shell/tray.hpp"
#include "gui/shell/window.hpp"

namespace tidewharf::gui::shell::gtk {

class IndicatorTrays {
 public:
  IndicatorTrays() = default;
  ~IndicatorTrays();
  IndicatorTrays(const IndicatorTrays&) = delete;
  IndicatorTrays& operator=(const IndicatorTrays&) = delete;

  // Each throws ShellError.
  std::shared_ptr<TrayMenu> new_menu();
  std::shared_ptr<TrayIcon> create(TraySpec spec);
  // Null for an identifier no icon has.
  std::shared_ptr<TrayIcon> find(std::string_view id);

 private:
  std::filesystem::path icon_folder();

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> icons_;
  // Where the icons' pictures are written for the indicator host to read.
  std::filesystem::path folder_;
};

}  // namespace tidewharf::gui::shell::gtk
