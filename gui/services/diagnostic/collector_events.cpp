/*
 * Selects the stored events that belong to a bundle and writes them to events.json with the window
 * and filter used. collect_events prepares and flushes the event storage, loads one host's events
 * for the window, drops those event_matches_filter rejects, then writes and measures the document.
 * A storage failure does not stop the run: the file is still written, with no events and the
 * failed step named. The staging writes sit outside that handling, so their errors reach the
 * caller.
 */
#include <algorithm>

#include "core/error/command_error.hpp"
#include "core/error/io_error.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"
#include "gui/services/diagnostic/collector.hpp"
#include "gui/services/event_storage.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::services::diagnostic {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

bool listed(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Returns null when the actor, its attributes or the key is absent. The pointer refers into the
// event, so it is valid only while the event lives unchanged.
const std::string* attribute(const EventMessage& event, const std::string& key) {
  if (!event.actor || !event.actor->attributes) return nullptr;
  auto it = event.actor->attributes->find(key);
  return it == event.actor->attributes->end() ? nullptr : &it->second;
}

// An absent value becomes JSON null, so the key still appears in the written filter.
nlohmann::json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

bool event_matches_filter(const EventMessage& event, const BundleEventFilter& filter) {
  // The working folder is left out of this test because it only narrows a project. A filter
  // holding nothing but a folder therefore matches every event.
  if (filter.container_ids.empty() && filter.image_refs.empty() && !filter.compose_project) return true;
  // Two levels can be empty: the pointer is null without an actor, and the optional is empty when
  // the actor has no id.
  const std::optional<std::string>* id = event.actor ? &event.actor->id : nullptr;
  // The event type is not checked, so a network event whose actor id is a listed container id
  // matches too.
  if (id && *id && listed(filter.container_ids, **id)) return true;
  const bool image = event.type && *event.type == "image";
  if (image && id && *id && listed(filter.image_refs, **id)) return true;
  if (image) {
    // Covers image events whose id is a digest: id "sha256:abc" with name "app:1" matches the
    // reference "app:1".
    const std::string* name = attribute(event, "name");
    if (name && listed(filter.image_refs, *name)) return true;
  }
  if (!filter.compose_project) return false;
  const std::string* project = attribute(event, "com.docker.compose.project");
  if (!project || *project != *filter.compose_project) return false;
  // With a folder given, both labels must agree, so an event lacking the folder label is rejected.
  if (!filter.compose_working_dir) return true;
  const std::string* dir = attribute(event, "com.docker.compose.project.working_dir");
  return dir && *dir == *filter.compose_working_dir;
}

asio::awaitable<std::pair<StagedFile, std::optional<ManifestError>>> collect_events(
    CollectorContext context, std::shared_ptr<shell::AppHandle> app, const state::AppState& state,
    std::string host_id, TimeWindow window, BundleEventFilter filter) {
  const fs::path path = context.staging_dir / "events.json";
  // Taken before the first suspension, so the rest of the coroutine holds its own share of the
  // storage and no longer reads state.
  std::shared_ptr<EventStorage> storage = state.event_storage;
  const UtcTime end = utc_now();
  const UtcTime start = end - std::chrono::seconds(window_seconds(window));
  std::optional<std::string> error;
  std::vector<EventMessage> events;
  // Updated before each call so that a caught error names the step that threw, as in "flush_host:
  // ...".
  std::string step = "resolve_storage_dir";
  try {
    fs::path folder = event_storage_dir(*app);
    step = "ensure_base_dir";
    co_await storage->ensure_folder(std::move(folder));
    // Flushing has to precede loading, so that the load sees what the flush stored.
    step = "flush_host";
    co_await storage->flush_host(host_id);
    step = "load_events";
    LoadEventsOptions options;
    options.since = std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count();
    options.until = std::chrono::duration_cast<std::chrono::seconds>(end.time_since_epoch()).count();
    EventPage page = co_await load_events(*storage, host_id, options);
    events = std::move(page.events);
  } catch (const core::error::CommandError& e) {
    error = step + ": " + e.what();
  } catch (const std::system_error& e) {
    error = step + ": " + core::error::CommandError(core::error::IoError::from(e)).what();
  }
  std::erase_if(events, [&](const EventMessage& e) { return !event_matches_filter(e, filter); });
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& e : events) rows.push_back(json::to_value(e));
  // Braced elements are evaluated left to right, so count must stay ahead of the entry that moves
  // rows away.
  nlohmann::json doc = {
      {"source", "event_storage"},
      {"window", {{"start_at", bundle_timestamp(start)}, {"end_at", bundle_timestamp(end)}}},
      {"filter",
       {{"compose_project", optional_text(filter.compose_project)},
        {"compose_working_dir", optional_text(filter.compose_working_dir)},
        {"container_ids", filter.container_ids},
        {"image_refs", filter.image_refs}}},
      {"count", rows.size()},
      {"events", std::move(rows)}};
  if (error) doc["error"] = *error;
  co_await write_json_file(path, std::move(doc));
  StagedFile file = co_await stat_staged_file(path, "events.json");
  std::optional<ManifestError> recorded;
  // The same text goes into the document and the manifest, so either one explains an empty event
  // list.
  if (error) recorded = manifest_error("events.json", *error);
  co_return std::pair{std::move(file), std::move(recorded)};
}

}  // namespace tidewharf::gui::services::diagnostic
