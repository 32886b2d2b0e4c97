#pragma once

// The files of the stored engine events, one set per connection key, all in
// one folder: "events_<stem>.jsonl" (the current file, appended to) and
// "events_<stem>_<milliseconds>.jsonl" (former current files). The stem is
// the key with every character other than an ASCII letter, digit or "-"
// made one "_". Everything here blocks: callers run it on the blocking pool.
// File-system failures are thrown as std::system_error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/services/event_records.hpp"

namespace tidewharf::gui::services {

std::string event_file_stem(std::string_view connection_key);
std::filesystem::path event_file_path(const std::filesystem::path& folder, std::string_view connection_key);
// A rotated name with the given stamp (milliseconds since the epoch).
std::filesystem::path rotated_event_file_path(const std::filesystem::path& folder, std::string_view connection_key,
                                              std::int64_t stamp_ms);

enum class EventFileKind { None, Current, Rotated };
// The one test of whether a file name belongs to a stem: exactly its current
// name, or its prefix, "_", decimal digits and ".jsonl". Listing, pruning,
// statistics and clearing all use it, so a key never touches the files of a
// key whose stem merely begins with its own.
EventFileKind event_file_kind(std::string_view file_name, std::string_view stem);

struct EventFileEntry {
  std::filesystem::path path;
  EventFileKind kind = EventFileKind::None;
};
// The key's regular files (no folders, no links) in the folder, in listing
// order.
std::vector<EventFileEntry> scan_event_files(const std::filesystem::path& folder, std::string_view connection_key);
// The same in reading order: rotated files oldest first, the current file
// last.
std::vector<std::filesystem::path> list_connection_event_files(const std::filesystem::path& folder,
                                                               std::string_view connection_key);

// Reads a file line by line (8 KiB buffer) and hands each line, without its
// line feed, to `line`. False when the file does not exist. Bytes that are
// not UTF-8 throw "stream did not contain valid UTF-8".
bool for_each_event_file_line(const std::filesystem::path& path, const std::function<void(std::string_view)>& line);
// The same from the last line to the first, until `line` answers false.
bool for_each_event_file_line_backwards(const std::filesystem::path& path,
                                        const std::function<bool(std::string_view)>& line);
// One line as an event: none for a blank line or one that is not exactly
// one event object.
std::optional<EventMessage> parse_event_line(std::string_view line);

// Appends the joined lines to the key's current file, rotating it first when
// it is not empty and the lines would take it past `max_file_size`, then
// keeping `max_rotated_files` rotated files of the key.
void append_event_lines(const std::filesystem::path& folder, std::string_view connection_key,
                        std::string_view joined, std::uint64_t max_file_size, std::size_t max_rotated_files);

}  // namespace tidewharf::gui::services
