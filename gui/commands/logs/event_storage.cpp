/*
 * Serves the event history of the connection that the app state currently points at. Each command
 * first opens the storage, which settles the folder and gives the key that names this connection's
 * files and cached counts; a command's own arguments are checked before that. Loading and
 * exporting read a page through the event service, while statistics and clearing scan the files in
 * an I/O step and then bring the store's cache in line. An export is complete as text in memory
 * before its target is touched.
 */
#include "gui/commands/logs/event_storage.hpp"

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/services/event_files.hpp"
#include "gui/services/io_step.hpp"
#include "gui/state/small_routines.hpp"
#include "core/async/output_file.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::error::CommandError;
using services::EventFileInfo;
using services::EventMessage;
using services::LoadEventsOptions;

namespace {

// Settles the store's folder and names the current connection.
asio::awaitable<std::string> open_event_storage(const state::AppState& state, const shell::AppHandle& app) {
  std::filesystem::path folder = services::event_storage_dir(app);
  co_await state.event_storage->ensure_folder(std::move(folder));
  co_return state::docker_client_key(co_await state::current_docker_client(state));
}

// Needs open_event_storage to have run on the same store; a folder that was never settled ends in
// an error here instead of a scan of some empty path.
fs::path settled_folder(const services::EventStorage& storage) {
  std::optional<fs::path> folder = storage.folder();
  if (!folder) throw CommandError::other("Event storage not initialized");
  return *folder;
}

// Adds up bytes and lines over the files the scan finds for the key. Lines are counted unparsed,
// blank ones too: "a", an empty line and "b" without a last newline give 4 bytes and 3 events.
// file_path names the key's current file even if it doesn't exist yet, so an empty store gives 0,
// 0 and that path.
EventFileInfo count_event_files(const fs::path& folder, const std::string& key) {
  EventFileInfo info;
  for (const services::EventFileEntry& entry : services::scan_event_files(folder, key)) {
    info.file_size += fs::file_size(entry.path);
    services::for_each_event_file_line(entry.path, [&](std::string_view) { ++info.event_count; });
  }
  info.file_path = services::event_file_path(folder, key).string();
  return info;
}

// A failing remove throws and ends the loop, with the files before it already gone. The caller
// ignores the result.
bool remove_event_files(const fs::path& folder, const std::string& key) {
  for (const services::EventFileEntry& entry : services::scan_event_files(folder, key)) fs::remove(entry.path);
  return true;
}

// Where the output file puts it: a pipe or a device in place, without
// holding a thread; anything else replaced whole.
asio::awaitable<void> write_export_file(fs::path target, std::string text) {
  // A system error, such as the cancelled wait for a pipe's reader, reaches the front end as an
  // IoError. This frame keeps text until the write has ended.
  try {
    auto writing = core::async::write_output_file(std::move(target), text);
    co_await std::move(writing);
  } catch (const std::system_error& e) {
    throw CommandError(core::error::IoError::from(e));
  }
}

}  // namespace

// Keeps the order of the events it is given. Absent values become empty fields, so a row has five
// fields whatever the event lacks: one without an actor ends in ",,". Attributes go into one field
// as JSON text.
std::string events_csv(const std::vector<EventMessage>& events) {
  std::string out = "time,type,action,actorId,attributes\n";
  for (const EventMessage& event : events) {
    std::string attributes;
    if (event.actor && event.actor->attributes) attributes = json::to_text(*event.actor->attributes);
    const std::string fields[] = {
        std::to_string(services::event_time(event)),
        event.type.value_or(""),
        event.action.value_or(""),
        event.actor && event.actor->id ? *event.actor->id : std::string(),
        attributes,
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (i > 0) out += ',';
      out += state::csv_quote_field(fields[i]);
    }
    out += '\n';
  }
  return out;
}

std::string events_json(const std::vector<EventMessage>& events) { return json::to_text(events); }

asio::awaitable<nlohmann::ordered_json> load_historical_events(const state::AppState& state,
                                                               const shell::AppHandle& app,
                                                               const nlohmann::json& args) {
  auto options = required_arg<LoadEventsOptions>(args, "load_historical_events", "options");
  const std::string key = co_await open_event_storage(state, app);
  services::EventPage page = co_await services::load_events(*state.event_storage, key, options);
  co_return json::to_ordered(page);
}

asio::awaitable<nlohmann::ordered_json> export_events(const state::AppState& state, const shell::AppHandle& app,
                                                      const nlohmann::json& args) {
  auto path = required_arg<std::string>(args, "export_events", "path");
  auto format = required_arg<std::string>(args, "export_events", "format");
  auto options = required_arg<LoadEventsOptions>(args, "export_events", "options");
  // Checked before anything is read or created.
  if (format != "csv" && format != "json") throw CommandError::other("Unsupported export format");
  const std::string key = co_await open_event_storage(state, app);
  // Only the page that the options select is exported: a limit of 1 writes one event, however many
  // are stored.
  services::EventPage page = co_await services::load_events(*state.event_storage, key, options);
  std::string text;
  try {
    text = format == "csv" ? events_csv(page.events) : events_json(page.events);
  } catch (const json::Error& e) {
    throw CommandError(CommandError::Kind::SerializeError, e.what());
  }
  auto writing = write_export_file(fs::path(path), std::move(text));
  co_await std::move(writing);
  co_return nullptr;
}

asio::awaitable<nlohmann::ordered_json> get_event_storage_stats(const state::AppState& state,
                                                                const shell::AppHandle& app) {
  const std::string key = co_await open_event_storage(state, app);
  // A hit answers without looking at the files, so changes made to them outside the store go
  // unseen while the entry lasts.
  if (std::optional<EventFileInfo> cached = co_await state.event_storage->cached_stats(key)) {
    co_return json::to_ordered(*cached);
  }
  const fs::path folder = settled_folder(*state.event_storage);
  // Folder and key are captured by copy, so the counting doesn't depend on this coroutine's frame.
  auto count = [folder, key] { return count_event_files(folder, key); };
  EventFileInfo info = co_await services::event_io_step(std::move(count));
  co_await state.event_storage->cache_stats(key, info);
  co_return json::to_ordered(info);
}

asio::awaitable<nlohmann::ordered_json> clear_event_storage(const state::AppState& state,
                                                            const shell::AppHandle& app) {
  const std::string key = co_await open_event_storage(state, app);
  const fs::path folder = settled_folder(*state.event_storage);
  auto remove = [folder, key] { return remove_event_files(folder, key); };
  co_await services::event_io_step(std::move(remove));
  // Drops the cached counts and the lines not yet written. Without this a later flush would write
  // cleared events into a new file, and the statistics would still count the removed ones.
  co_await state.event_storage->forget(key);
  co_return nullptr;
}

}  // namespace tidewharf::gui::commands
