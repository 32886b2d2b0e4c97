// Reading the stored events back: one load for the history view, the export
// and the diagnostics bundle.

#include <algorithm>
#include <limits>
#include <utility>

#include "core/async/join_all.hpp"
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

// Newest first by place in the files; stops reading once the page is full,
// so its count is then only a lower bound. Files are read from their end,
// so a first page costs the lines it shows rather than the whole file.
asio::awaitable<EventPage> unfiltered_event_page(const std::vector<fs::path>& files,
                                                 const LoadEventsOptions& options) {
  struct Walk {
    std::uint64_t skip = 0;
    std::uint64_t take = 0;
    std::uint64_t passed = 0;
    bool full = false;
    EventPage page;
  };
  Walk walk{options.offset.value_or(0), options.limit.value_or(std::numeric_limits<std::uint64_t>::max())};
  for (auto file = files.rbegin(); file != files.rend() && !walk.full; ++file) {
    if (walk.page.events.size() >= walk.take) {
      walk.full = true;
      break;
    }
    // The walk is only touched by the blocking step while this task waits.
    auto read = [path = *file, &walk] {
      return for_each_event_file_line_backwards(path, [&walk](std::string_view line) {
        std::optional<EventMessage> event = parse_event_line(line);
        if (!event) return true;
        if (walk.passed < walk.skip) {
          ++walk.passed;
        } else if (walk.page.events.size() >= walk.take) {
          walk.full = true;
          return false;
        } else {
          walk.page.events.push_back(std::move(*event));
        }
        return true;
      });
    };
    co_await event_io_step(std::move(read));
  }
  walk.page.has_more = walk.full;
  walk.page.total_count =
      walk.full ? walk.skip + walk.page.events.size() + 1 : walk.passed + walk.page.events.size();
  co_return std::move(walk.page);
}

// Whether the line can hold an event whose type or action is the word: a
// line without escapes holds the value's bytes as they are, so a line in
// which the word appears nowhere (in any letter case) cannot match and is
// not parsed. Every line of a scan is searched: the word is found by its
// first letter in either case (a fast byte search), then compared.
class WordPrefilter {
 public:
  explicit WordPrefilter(const std::optional<std::string>& word) {
    if (!word || word->empty()) return;
    for (char c : *word) word_.push_back(lower(c));
  }

  bool may_hold(std::string_view line) const {
    if (word_.empty() || line.find('\\') != std::string_view::npos) return true;
    const char first = word_.front();
    return found_from(line, first) || (upper(first) != first && found_from(line, upper(first)));
  }

 private:
  bool found_from(std::string_view line, char first) const {
    const std::size_t n = word_.size();
    for (std::size_t at = line.find(first); at != std::string_view::npos && at + n <= line.size();
         at = line.find(first, at + 1)) {
      std::size_t k = 1;
      while (k < n && lower(line[at + k]) == word_[k]) ++k;
      if (k == n) return true;
    }
    return false;
  }
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
  std::string word_;
};

// Files scanned at once: as many as the blocking pool has threads.
constexpr std::size_t kFilesAtOnce = 2;

// The events of one file that the options match, in file order, with room
// made for `expected` of them.
std::vector<EventMessage> file_matches(const fs::path& path, const LoadEventsOptions& options,
                                       const WordPrefilter& type_word, const WordPrefilter& action_word,
                                       std::size_t expected) {
  std::vector<EventMessage> matches;
  matches.reserve(expected);
  for_each_event_file_line(path, [&](std::string_view line) {
    if (!type_word.may_hold(line) || !action_word.may_hold(line)) return;
    std::optional<EventMessage> event = parse_event_line(line);
    if (event && event_matches_options(*event, options)) matches.push_back(std::move(*event));
  });
  return matches;
}

// Where a match lies, and its time.
struct MatchPlace {
  std::int64_t time;
  std::uint32_t file;
  std::uint32_t index;
};

asio::awaitable<EventPage> filtered_event_page(const std::vector<fs::path>& files, const LoadEventsOptions& options) {
  const WordPrefilter type_word(options.event_type);
  const WordPrefilter action_word(options.action);
  // The files are scanned a few at a time, each into its own list; the
  // lists and the options are only touched by the blocking steps while
  // this task waits for them.
  std::vector<std::vector<EventMessage>> matches(files.size());
  std::size_t expected = 0;
  for (std::size_t at = 0; at < files.size(); at += kFilesAtOnce) {
    const std::size_t end = std::min(files.size(), at + kFilesAtOnce);
    std::vector<asio::awaitable<std::vector<EventMessage>>> batch;
    for (std::size_t f = at; f < end; ++f) {
      batch.push_back(event_io_step([&, path = files[f], expected] {
        return file_matches(path, options, type_word, action_word, expected);
      }));
    }
    auto joined = core::async::join_all(std::move(batch));
    auto scanned = co_await std::move(joined);
    for (std::size_t f = at; f < end; ++f) {
      matches[f] = std::move(scanned[f - at].get());
      // The files are of one size: a file's count foretells the next's,
      // which then grows its list without moving it.
      expected = std::max(expected, matches[f].size() + matches[f].size() / 16);
    }
  }
  // Newest first, ties in file order: the order is worked out on the times
  // alone, so only the page's own events are moved.
  std::size_t total = 0;
  for (const auto& file : matches) total += file.size();
  std::vector<MatchPlace> order;
  order.reserve(total);
  for (std::size_t f = 0; f < matches.size(); ++f) {
    for (std::size_t i = 0; i < matches[f].size(); ++i) {
      order.push_back({event_time(matches[f][i]), static_cast<std::uint32_t>(f), static_cast<std::uint32_t>(i)});
    }
  }
  std::sort(order.begin(), order.end(), [](const MatchPlace& a, const MatchPlace& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.file != b.file ? a.file < b.file : a.index < b.index;
  });
  EventPage page;
  page.total_count = order.size();
  const std::uint64_t skip = std::min<std::uint64_t>(options.offset.value_or(0), order.size());
  const std::uint64_t take = std::min<std::uint64_t>(options.limit.value_or(order.size() - skip), order.size() - skip);
  page.events.reserve(take);
  for (std::uint64_t i = skip; i < skip + take; ++i) {
    page.events.push_back(std::move(matches[order[i].file][order[i].index]));
  }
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
  auto list = [folder = *folder, connection_key] { return list_connection_event_files(folder, connection_key); };
  std::vector<fs::path> files = co_await event_io_step(std::move(list));
  if (options.filtered()) co_return co_await filtered_event_page(files, options);
  co_return co_await unfiltered_event_page(files, options);
}

}  // namespace tidewharf::gui::services
