#pragma once

// The tray menu the front-end's record describes: built whole when the
// language or style changes, and otherwise kept, with only its three status
// lines rewritten when their figures change.

#include <memory>
#include <mutex>
#include <optional>

#include "gui/shell/app_handle.hpp"
#include "ipc_types/tray.hpp"

namespace tidewharf::gui::tray {

// The menu's memory: the record applied last and the status items of the
// menu built last, each behind its own lock (never held together). Both
// start empty and are only ever replaced.
class TrayMenuState {
 public:
  struct StatusItems {
    std::shared_ptr<shell::TrayMenuItem> connection;
    std::shared_ptr<shell::TrayMenuItem> containers;
    std::shared_ptr<shell::TrayMenuItem> resources;
  };

 private:
  friend std::shared_ptr<shell::TrayMenu> build_tray_menu(shell::AppHandle&, const ipc::TrayMenuData&,
                                                          TrayMenuState&);
  friend void refresh_tray_status_items(const ipc::TrayMenuData&, const ipc::TrayMenuData&, TrayMenuState&);
  friend void update_tray_menu(shell::AppHandle&, const ipc::TrayMenuData&, TrayMenuState&);

  std::mutex cache_mutex_;
  std::optional<ipc::TrayMenuData> cached_;
  std::mutex slot_mutex_;
  std::optional<StatusItems> slot_;
};

// The program's one menu state.
TrayMenuState& process_tray_menu_state();

// The whole menu in the record's language; its status items replace those
// in the state's slot. Throws ShellError when an item or the menu cannot be
// made.
std::shared_ptr<shell::TrayMenu> build_tray_menu(shell::AppHandle& app, const ipc::TrayMenuData& data,
                                                 TrayMenuState& state);

// Rewrites, in the new record's language, the status lines whose inputs
// differ between the two records; nothing before a menu has been built.
// Texts that cannot be set are left as they were.
void refresh_tray_status_items(const ipc::TrayMenuData& previous, const ipc::TrayMenuData& data,
                               TrayMenuState& state);

// Applies a record: nothing for the record applied last, a new menu on the
// tray "main-tray" (when there is one) for the first record or a changed
// language or style, else the status lines refreshed; then the record is
// remembered. Throws ShellError, keeping the remembered record, when the
// menu cannot be made or put on the tray.
void update_tray_menu(shell::AppHandle& app, const ipc::TrayMenuData& data, TrayMenuState& state);

}  // namespace tidewharf::gui::tray
