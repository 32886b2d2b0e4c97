// Reading the stored events back: one load for the history view, the export
// and the diagnostics bundle.

#include <algorithm>
#include <limits>

#include "core/error/command_error.hpp"
#include "gui/services/event_files.hpp"
#include "gui/services/event_storage.hpp"
#include "gui/services/io_step.hpp"

namespace tidewharf::gui::services {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::error::CommandError;

namespace {

// Event kinds and actions are the engine's ASCII words.
bool same_word_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

asio::awaitable<std::optional<std::vector<EventMessage>>> read_event_file_async(fs::path path) {
  co_return co_await event_io_step([path = std::move(path)] { return read_event_file(path); });
}

// Newest first by place in the files; stops opening files once the page is
// full, so its count is then only a lower bound.
asio::awaitable<EventPage> unfiltered_event_page(const std::vector<fs::path>& files,
                                                 const LoadEventsOptions& options) {
  const std::uint64_t skip = options.offset.value_or(0);
  const std::uint64_t take = options.limit.value_or(std::numeric_limits<std::uint64_t>::max());
  EventPage page;
  std::uint64_t passed = 0;
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (page.events.size() >= take) {
      page.has_more = true;
      page.total_count = skip + page.events.size() + 1;
      co_return page;
    }
    std::optional<std::vector<EventMessage>> events = co_await read_event_file_async(*file);
    if (!events) continue;
    for (auto event = events->rbegin(); event != events->rend(); ++event) {
      if (passed < skip) {
        ++passed;
      } else if (page.events.size() >= take) {
        page.has_more = true;
        page.total_count = skip + page.events.size() + 1;
        co_return page;
      } else {
        page.events.push_back(std::move(*event));
      }
    }
  }
  page.total_count = passed + page.events.size();
  co_return page;
}

asio::awaitable<EventPage> filtered_event_page(const std::vector<fs::path>& files, const LoadEventsOptions& options) {
  std::vector<EventMessage> matches;
  for (const fs::path& file : files) {
    std::optional<std::vector<EventMessage>> events = co_await read_event_file_async(file);
    if (!events) continue;
    for (EventMessage& event : *events) {
      if (event_matches_options(event, options)) matches.push_back(std::move(event));
    }
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const EventMessage& a, const EventMessage& b) { return event_time(a) > event_time(b); });
  EventPage page;
  page.total_count = matches.size();
  const std::uint64_t skip = std::min<std::uint64_t>(options.offset.value_or(0), matches.size());
  const std::uint64_t take = std::min<std::uint64_t>(options.limit.value_or(matches.size() - skip), matches.size() - skip);
  page.events.assign(std::make_move_iterator(matches.begin() + static_cast<std::ptrdiff_t>(skip)),
                     std::make_move_iterator(matches.begin() + static_cast<std::ptrdiff_t>(skip + take)));
  page.has_more = skip + page.events.size() < page.total_count;
  co_return page;
}

}  // namespace

std::int64_t event_time(const EventMessage& event) {
  if (event.time) return *event.time;
  if (event.time_nano) return *event.time_nano / 1'000'000'000;
  return 0;
}

bool event_matches_options(const EventMessage& event, const LoadEventsOptions& options) {
  const std::int64_t when = event_time(event);
  if (options.since && when < *options.since) return false;
  if (options.until && when > *options.until) return false;
  if (options.event_type && (!event.type || !same_word_ignoring_case(*event.type, *options.event_type))) return false;
  if (options.action && (!event.action || !same_word_ignoring_case(*event.action, *options.action))) return false;
  return true;
}

asio::awaitable<EventPage> load_events(const EventStorage& storage, const std::string& connection_key,
                                       const LoadEventsOptions& options) {
  std::optional<fs::path> folder = storage.folder();
  if (!folder) throw CommandError::other("Event storage not initialized");
  std::vector<fs::path> files = co_await event_io_step(
      [folder = *folder, connection_key] { return list_connection_event_files(folder, connection_key); });
  if (options.filtered()) co_return co_await filtered_event_page(files, options);
  co_return co_await unfiltered_event_page(files, options);
}

}  // namespace tidewharf::gui::services
