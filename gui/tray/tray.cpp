#include "gui/tray/tray.hpp"

namespace tidewharf::gui::tray {

void init_tray(shell::AppHandle& app) {
  auto menu = app.new_tray_menu();
  menu->append_item("show_hide", "Show/Hide Window", true);
  menu->append_item("quit", "Quit Tidewharf", true);
  shell::TraySpec spec;
  spec.id = kTrayId;
  spec.tooltip = "Tidewharf";
  spec.icon_is_template = true;
  spec.menu = std::move(menu);
  app.create_tray(std::move(spec));
}

}  // namespace tidewharf::gui::tray
