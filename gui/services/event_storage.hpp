#pragma once

// The desktop program's store of engine events, one per process: lines
// wait per connection key and reach the key's files in batches (when a key
// has `buffer_size` pending, on flush_host, and from the flush task every
// `flush_interval`). Writes of one stem are serialised, so two batches never
// both rotate a file or land out of order. Failures throw CommandError.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/services/event_records.hpp"
#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::services {

struct EventStorageSettings {
  std::size_t buffer_size = 50;
  std::uint64_t max_file_size = 5'242'880;
  std::size_t max_rotated_files = 20;
  std::chrono::milliseconds flush_interval{5000};
};

class EventStorage : public std::enable_shared_from_this<EventStorage> {
 public:
  explicit EventStorage(EventStorageSettings settings = {});
  EventStorage(const EventStorage&) = delete;
  EventStorage& operator=(const EventStorage&) = delete;

  const EventStorageSettings& settings() const { return settings_; }

  // The events folder once set; it never changes afterwards.
  std::optional<std::filesystem::path> folder() const;
  // Sets the folder unless one is set (the first stays) and creates it with
  // its parents. Answers the folder in use. Throws IoError.
  boost::asio::awaitable<std::filesystem::path> ensure_folder(std::filesystem::path folder);

  // Queues the event's line; the key's batch is written once it is full.
  // Throws SerializeError, or what the write throws.
  boost::asio::awaitable<void> store_event(const std::string& connection_key, const EventMessage& event);
  // Writes the key's pending lines now; nothing pending touches no file.
  boost::asio::awaitable<void> flush_host(const std::string& connection_key);
  // Writes every key's pending lines; every batch taken is written, and the
  // first failure is thrown after the others were tried.
  boost::asio::awaitable<void> flush_all();
  // Writes one batch (lines without line feeds) into the key's files.
  // Throws Other "Event storage not initialized" for a non-empty batch
  // before a folder is set, IoError for the file system.
  boost::asio::awaitable<void> write_batch(const std::string& connection_key, std::vector<std::string> lines);

  // Starts the periodic flush on the executor, once per store.
  void start_flush_task(const boost::asio::any_io_executor& executor);
  // Stops the flush task after one last flush and waits for it to end; the
  // exit sequence calls it. Nothing to stop answers at once.
  boost::asio::awaitable<void> shutdown();

  // The statistics cache, by connection key.
  boost::asio::awaitable<std::optional<EventFileInfo>> cached_stats(const std::string& connection_key);
  boost::asio::awaitable<void> cache_stats(const std::string& connection_key, EventFileInfo info);
  // Forgets the key's pending lines (unwritten) and its cached statistics.
  boost::asio::awaitable<void> forget(const std::string& connection_key);

 private:
  boost::asio::awaitable<void> flush_task(core::streaming::CancelReceiver stop, core::streaming::CancelSender ended);
  std::shared_ptr<core::async::AsyncMutex> stem_lock(const std::string& stem);
  boost::asio::awaitable<void> write_batch_locked(const std::string& connection_key, std::vector<std::string> lines);

  const EventStorageSettings settings_;

  mutable std::mutex folder_mutex_;
  std::optional<std::filesystem::path> folder_;

  core::async::AsyncMutex pending_mutex_;
  std::map<std::string, std::vector<std::string>> pending_;

  core::async::AsyncMutex stats_mutex_;
  std::map<std::string, EventFileInfo> stats_;

  std::mutex write_locks_mutex_;
  std::map<std::string, std::shared_ptr<core::async::AsyncMutex>> write_locks_;

  std::atomic<bool> flush_started_{false};
  std::mutex flush_slot_mutex_;
  std::optional<core::streaming::CancelSender> flush_stop_;
  std::optional<core::streaming::CancelReceiver> flush_ended_;
};

// The shell's data folder plus "events". Throws CommandError ShellError.
std::filesystem::path event_storage_dir(const shell::AppHandle& app);

// The event's time in seconds: "time", else "timeNano" / 10^9 (truncated
// toward zero), else 0.
std::int64_t event_time(const EventMessage& event);
bool event_matches_options(const EventMessage& event, const LoadEventsOptions& options);

// One page of the key's stored events. Unfiltered: newest first by place in
// the files, opening no file once the page is full. Filtered: every match,
// sorted newest first by event time (equal times in file order). Throws
// Other "Event storage not initialized", IoError.
boost::asio::awaitable<EventPage> load_events(const EventStorage& storage, const std::string& connection_key,
                                              const LoadEventsOptions& options);

}  // namespace tidewharf::gui::services
