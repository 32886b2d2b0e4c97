/*
 * Applies front-end records to the tray menu at the least cost. Each record is compared with the
 * one remembered: an equal one is dropped, a new language or style builds a whole menu, and other
 * changes rewrite single status lines. Building stores the status items that later refreshes write
 * to, so a refresh before the first build does nothing.
 */
#include "gui/tray/menu.hpp"

#include <string>

#include "gui/tray/labels.hpp"
#include "gui/tray/tray.hpp"

namespace tidewharf::gui::tray {

namespace {

// A line the shell cannot rewrite keeps its old text until the next change.
void set_status_text(shell::TrayMenuItem& item, const std::string& text) {
  try {
    item.set_text(text);
  } catch (const shell::ShellError&) {
    // Nothing depends on the status lines being current.
  }
}

}  // namespace

TrayMenuState& process_tray_menu_state() {
  static TrayMenuState state;
  return state;
}

std::shared_ptr<shell::TrayMenu> build_tray_menu(shell::AppHandle& app, const ipc::TrayMenuData& data,
                                                 TrayMenuState& state) {
  const TrayLabels& labels = tray_labels(data.language);
  std::shared_ptr<shell::TrayMenu> menu = app.new_tray_menu();
  menu->append_item("show_hide", labels.show_hide, true);
  menu->append_separator();
  TrayMenuState::StatusItems items;
  items.connection = menu->append_item("status_connection", built_connection_line(labels, data), false);
  items.containers = menu->append_item("status_containers", containers_line(labels, data), false);
  items.resources = menu->append_item("status_resources", resources_line(labels, data), false);
  menu->append_separator();
  menu->append_item("spotlight", labels.open_spotlight, true);
  menu->append_item("settings", labels.settings, true);
  menu->append_separator();
  menu->append_item("quit", labels.quit, true);
  // Locked only once every item exists, so a throw while building leaves the previous items in the
  // slot.
  std::lock_guard lock(state.slot_mutex_);
  state.slot_ = std::move(items);
  return menu;
}

void refresh_tray_status_items(const ipc::TrayMenuData& previous, const ipc::TrayMenuData& data,
                               TrayMenuState& state) {
  std::lock_guard lock(state.slot_mutex_);
  if (!state.slot_) return;
  const TrayLabels& labels = tray_labels(data.language);
  // Compares inputs rather than finished texts, so a changed host name rewrites the line even
  // while disconnected.
  if (previous.connected != data.connected || previous.active_host_name != data.active_host_name) {
    set_status_text(*state.slot_->connection, refreshed_connection_line(labels, data));
  }
  if (previous.running_count != data.running_count || previous.total_count != data.total_count) {
    set_status_text(*state.slot_->containers, containers_line(labels, data));
  }
  // Both figures share one line, so a change in either rewrites it.
  if (previous.cpu_usage != data.cpu_usage || previous.memory_usage != data.memory_usage) {
    set_status_text(*state.slot_->resources, resources_line(labels, data));
  }
}

void update_tray_menu(shell::AppHandle& app, const ipc::TrayMenuData& data, TrayMenuState& state) {
  bool rebuild = true;
  std::optional<ipc::TrayMenuData> previous;
  {
    std::lock_guard lock(state.cache_mutex_);
    if (state.cached_ && *state.cached_ == data) return;
    // The first record has nothing to compare with and so builds. Later, going from "en" to "zh"
    // builds again, while a running count going from 3 to 4 only refreshes.
    rebuild = !state.cached_ || state.cached_->language != data.language || state.cached_->tray_style != data.tray_style;
    // Copied so that the comparison can go on after the cache lock is released.
    if (!rebuild) previous = state.cached_;
  }
  if (rebuild) {
    std::shared_ptr<shell::TrayMenu> menu = build_tray_menu(app, data, state);
    // Without a tray the menu has nowhere to go; the record still counts.
    if (const auto icon = app.tray_by_id(kTrayId)) icon->set_menu(std::move(menu));
  } else {
    refresh_tray_status_items(*previous, data, state);
  }
  // Remembered last: if building or setting the menu throws, the old record stays, and sending the
  // same record again is not dropped as a duplicate.
  std::lock_guard lock(state.cache_mutex_);
  state.cached_ = data;
}

}  // namespace tidewharf::gui::tray
