/*
 * Supplies the tray's words for a language and joins them with the front-end's figures into status
 * lines. The caller picks a label set once and passes it to the line builders, which keep no state
 * and return new strings.
 */
#include "gui/tray/labels.hpp"

namespace tidewharf::gui::tray {

namespace {

// Filled by position, so both tables must follow the field order of TrayLabels.
constexpr TrayLabels kEnglish{"Show/Hide Window", "Connected", "Disconnected", "Containers", "running", "total",
                              "Memory",           "Open Spotlight", "Settings", "Quit"};
constexpr TrayLabels kChinese{"显示/隐藏窗口", "已连接", "未连接", "容器", "运行中", "总计",
                              "内存",          "打开 Spotlight", "设置", "退出"};

constexpr std::string_view kBullet = "\u25CF ";

}  // namespace

const TrayLabels& tray_labels(std::string_view language) { return language == "zh" ? kChinese : kEnglish; }

std::string built_connection_line(const TrayLabels& labels, const ipc::TrayMenuData& data) {
  return data.connected ? data.active_host_name : std::string(labels.disconnected);
}

std::string refreshed_connection_line(const TrayLabels& labels, const ipc::TrayMenuData& data) {
  // The bullet comes first in either state: host "nas" gives "● Connected: nas", whereas the line
  // of a newly built menu would be just "nas".
  std::string line(kBullet);
  if (!data.connected) return line.append(labels.disconnected);
  return line.append(labels.connected).append(": ").append(data.active_host_name);
}

std::string containers_line(const TrayLabels& labels, const ipc::TrayMenuData& data) {
  return std::string(labels.containers) + ": " + std::to_string(data.running_count) + " " +
         std::string(labels.running) + " / " + std::to_string(data.total_count) + " " + std::string(labels.total);
}

std::string resources_line(const TrayLabels& labels, const ipc::TrayMenuData& data) {
  return "CPU: " + data.cpu_usage + "  |  " + std::string(labels.memory) + ": " + data.memory_usage;
}

}  // namespace tidewharf::gui::tray
