#include "gui/tray/tray.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/spawn.hpp"
#include "gui/shell/window_actions.hpp"
#include "gui/tray/tray_icon.hpp"

namespace tidewharf::gui::tray {

namespace asio = boost::asio;

void init_tray(const std::shared_ptr<shell::AppHandle>& app, const asio::any_io_executor& runtime) {
  shell::TraySpec spec;
  spec.icon = embedded_tray_icon();
  auto menu = app->new_tray_menu();
  menu->append_item("show_hide", "Show/Hide Window", true);
  menu->append_item("quit", "Quit Tidewharf", true);
  spec.id = kTrayId;
  spec.tooltip = "Tidewharf";
  spec.icon_is_template = true;
  spec.menu = std::move(menu);
  // The shell keeps the handlers for as long as it lives: they must not
  // keep it alive themselves.
  const std::weak_ptr<shell::AppHandle> weak = app;
  spec.on_menu_event = [weak, runtime](std::string_view id) {
    if (const auto held = weak.lock()) handle_tray_menu_event(held, runtime, id);
  };
  spec.on_left_click = [weak] {
    if (const auto held = weak.lock()) show_main_window_from_tray(*held);
  };
  app->create_tray(std::move(spec));
}

void show_main_window_from_tray(shell::AppHandle& app) {
  if (const auto window = app.get_window("main")) shell::show_and_focus(*window);
}

void handle_tray_menu_event(const std::shared_ptr<shell::AppHandle>& app, const asio::any_io_executor& runtime,
                            std::string_view id) {
  if (id == "show_hide") {
    if (const auto window = app->get_window("main")) shell::toggle_window(*window);
  } else if (id == "spotlight") {
    if (const auto window = app->get_window("spotlight")) shell::show_and_focus(*window);
  } else if (id == "settings") {
    // The wait must not hold the shell's thread.
    core::async::spawn_logged(runtime, navigate_to_settings_from_tray(app), "navigate_to_settings_from_tray");
  } else if (id == "quit") {
    app->request_exit(0);
  }
}

asio::awaitable<void> navigate_to_settings_from_tray(std::shared_ptr<shell::AppHandle> app) {
  show_main_window_from_tray(*app);
  // The page needs a moment to be drawn again before it can move.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
  co_await timer.async_wait(asio::use_awaitable);
  try {
    app->emit_to("main", "tray:navigate", "\"/settings\"");
  } catch (const shell::ShellError&) {
    // A page that cannot be told stays where it is.
  }
}

}  // namespace tidewharf::gui::tray
