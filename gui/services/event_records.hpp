#pragma once

// The records of the stored engine events: the query of a load, the page it
// answers and the summary of one connection's files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/events.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::services {

using EventMessage = core::engine::EngineEventMessage;

// Which stored events a load answers. Any of since, until, event_type and
// action makes the load filtered (an empty text counts); limit and offset
// alone do not.
struct LoadEventsOptions {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::optional<std::string> event_type;
  std::optional<std::string> action;

  bool filtered() const { return since || until || event_type || action; }
};

// One page of stored events, newest first.
struct EventPage {
  std::vector<EventMessage> events;
  std::uint64_t total_count = 0;
  bool has_more = false;
};

// The bytes and lines of one connection's files and where its current file
// lies.
struct EventFileInfo {
  std::uint64_t file_size = 0;
  std::uint64_t event_count = 0;
  std::string file_path;
};

}  // namespace tidewharf::gui::services

namespace tidewharf::json {

namespace gui_services = gui::services;

template <>
inline constexpr auto record<gui_services::LoadEventsOptions> = record_def<gui_services::LoadEventsOptions>(
    "LoadEventsOptions", field("limit", &gui_services::LoadEventsOptions::limit),
    field("offset", &gui_services::LoadEventsOptions::offset), field("since", &gui_services::LoadEventsOptions::since),
    field("until", &gui_services::LoadEventsOptions::until),
    field("eventType", &gui_services::LoadEventsOptions::event_type),
    field("action", &gui_services::LoadEventsOptions::action));

template <>
inline constexpr auto record<gui_services::EventPage> = record_def<gui_services::EventPage>(
    "EventPage", field("events", &gui_services::EventPage::events),
    field("totalCount", &gui_services::EventPage::total_count), field("hasMore", &gui_services::EventPage::has_more));

template <>
inline constexpr auto record<gui_services::EventFileInfo> = record_def<gui_services::EventFileInfo>(
    "EventFileInfo", field("fileSize", &gui_services::EventFileInfo::file_size),
    field("eventCount", &gui_services::EventFileInfo::event_count),
    field("filePath", &gui_services::EventFileInfo::file_path));

// Compiled once, in event_records.cpp.
#define TIDEWHARF_GUI_SERVICES_EVENT_RECORDS(X) \
  X(gui_services::LoadEventsOptions)            \
  X(gui_services::EventPage)                    \
  X(gui_services::EventFileInfo)
TIDEWHARF_GUI_SERVICES_EVENT_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
