#include "gui/commands/main_window.hpp"

namespace tidewharf::gui::commands {

std::atomic<bool> tray_ready{false};

void handle_main_window_event(shell::WindowEvent& event) {
  if (!event.is_close_request()) return;
  if (event.window_label() != "main" || !tray_ready.load(std::memory_order_relaxed)) return;
  event.prevent_close();
  // Without a tray to come back from the window stays; the tray and
  // navigate_main_window show it again.
  (void)event.hide_window();
}

}  // namespace tidewharf::gui::commands
