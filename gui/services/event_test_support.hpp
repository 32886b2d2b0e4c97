#pragma once

// Events and event files for the tests of the event store and its commands.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/services/event_records.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::services::test_support {

inline EventMessage make_event(std::string type, std::string action, std::optional<std::int64_t> time,
                               std::string id = "c1") {
  EventMessage e;
  e.type = std::move(type);
  e.action = std::move(action);
  e.actor = core::engine::EngineEventActor{std::move(id), std::map<std::string, std::string>{{"name", "web"}}};
  e.time = time;
  return e;
}

inline std::string event_line(const EventMessage& e) { return json::to_text(e); }

inline void write_raw(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The file names in a folder, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The actions of a page's events, in page order.
inline std::vector<std::string> actions_of(const std::vector<EventMessage>& events) {
  std::vector<std::string> out;
  for (const EventMessage& e : events) out.push_back(e.action.value_or("?"));
  return out;
}

}  // namespace tidewharf::gui::services::test_support
