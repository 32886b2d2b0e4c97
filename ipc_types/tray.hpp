#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// What the front-end knows of one container or engine host; the tray only
// compares them.
struct TrayContainerInfo {
  std::string id;
  std::string name;

  friend bool operator==(const TrayContainerInfo&, const TrayContainerInfo&) = default;
};

struct TrayHostInfo {
  std::string id;
  std::string name;

  friend bool operator==(const TrayHostInfo&, const TrayHostInfo&) = default;
};

// The front-end's view of the engine that the tray menu shows: counts,
// usage texts it formatted itself, the active host and the menu's language.
// Every key is required.
struct TrayMenuData {
  std::vector<TrayContainerInfo> containers;
  std::uint32_t running_count = 0;
  std::uint32_t total_count = 0;
  std::string cpu_usage;
  std::string memory_usage;
  std::vector<TrayHostInfo> hosts;
  std::string active_host_id;
  std::string active_host_name;
  std::string language;
  bool connected = false;
  std::string tray_style;

  friend bool operator==(const TrayMenuData&, const TrayMenuData&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TrayContainerInfo> = record_def<ipc::TrayContainerInfo>(
    "TrayContainerInfo", field("id", &ipc::TrayContainerInfo::id), field("name", &ipc::TrayContainerInfo::name));

template <>
inline constexpr auto record<ipc::TrayHostInfo> = record_def<ipc::TrayHostInfo>(
    "TrayHostInfo", field("id", &ipc::TrayHostInfo::id), field("name", &ipc::TrayHostInfo::name));

template <>
inline constexpr auto record<ipc::TrayMenuData> = record_def<ipc::TrayMenuData>(
    "TrayMenuData", field("containers", &ipc::TrayMenuData::containers),
    field("runningCount", &ipc::TrayMenuData::running_count), field("totalCount", &ipc::TrayMenuData::total_count),
    field("cpuUsage", &ipc::TrayMenuData::cpu_usage), field("memoryUsage", &ipc::TrayMenuData::memory_usage),
    field("hosts", &ipc::TrayMenuData::hosts), field("activeHostId", &ipc::TrayMenuData::active_host_id),
    field("activeHostName", &ipc::TrayMenuData::active_host_name),
    field("language", &ipc::TrayMenuData::language), field("connected", &ipc::TrayMenuData::connected),
    field("trayStyle", &ipc::TrayMenuData::tray_style));

// Compiled once, in tray.cpp.
#define TIDEWHARF_IPC_TYPES_TRAY_RECORDS(X) \
  X(ipc::TrayContainerInfo)                 \
  X(ipc::TrayHostInfo)                      \
  X(ipc::TrayMenuData)
TIDEWHARF_IPC_TYPES_TRAY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
