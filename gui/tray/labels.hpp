#pragma once

// The tray menu's words in its two languages, and the three status lines
// made from the front-end's record.

#include <string>
#include <string_view>

#include "ipc_types/tray.hpp"

namespace tidewharf::gui::tray {

struct TrayLabels {
  std::string_view show_hide;
  std::string_view connected;
  std::string_view disconnected;
  std::string_view containers;
  std::string_view running;
  std::string_view total;
  std::string_view memory;
  std::string_view open_spotlight;
  std::string_view settings;
  std::string_view quit;
};

// Chinese for exactly "zh", English for every other value.
const TrayLabels& tray_labels(std::string_view language);

// The connection line of a freshly built menu: the host's name when
// connected, else the disconnected word.
std::string built_connection_line(const TrayLabels& labels, const ipc::TrayMenuData& data);
// The connection line when it is rewritten in place: "● Connected: <host>"
// or "● Disconnected".
std::string refreshed_connection_line(const TrayLabels& labels, const ipc::TrayMenuData& data);
// "Containers: 3 running / 5 total".
std::string containers_line(const TrayLabels& labels, const ipc::TrayMenuData& data);
// "CPU: <cpu>  |  Memory: <memory>".
std::string resources_line(const TrayLabels& labels, const ipc::TrayMenuData& data);

}  // namespace tidewharf::gui::tray
