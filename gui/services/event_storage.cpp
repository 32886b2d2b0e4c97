/*
 * Collects serialised events in memory per connection key and appends them to the key's files in
 * batches. A line goes from store_event into pending_, is taken out with its batch under the
 * pending lock and is appended under the write lock of its file stem. Locks nest in one order,
 * pending before stem before statistics; another order could deadlock. The pending lock is
 * released before file work starts, so events can be queued during a write. The flush task calls
 * flush_all at intervals until shutdown signals it, then flushes once more.
 */
#include "gui/services/event_storage.hpp"

#include <exception>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/spawn.hpp"
#include "core/error/command_error.hpp"
#include "gui/services/event_files.hpp"
#include "gui/services/io_step.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::services {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::async::LockGuard;
using core::error::CommandError;

namespace {

std::shared_ptr<spdlog::logger> storage_log() {
  return platform::module_logger("tidewharf_lib::services::event_storage");
}

// Batches are grouped by stem, but statistics are kept by key, so each batch carries its own key:
// "a:b" and "a/b" share the stem a_b and still count apart.
struct TakenBatch {
  std::string key;
  std::vector<std::string> lines;
};

}  // namespace

EventStorage::EventStorage(EventStorageSettings settings) : settings_(settings) {}

std::optional<fs::path> EventStorage::folder() const {
  std::lock_guard lock(folder_mutex_);
  return folder_;
}

asio::awaitable<fs::path> EventStorage::ensure_folder(fs::path folder) {
  fs::path chosen;
  {
    std::lock_guard lock(folder_mutex_);
    if (!folder_) folder_ = std::move(folder);
    chosen = *folder_;
  }
  // Runs after the mutex is released, because a std::mutex must not be held across a co_await.
  // Each call creates the folder in use, not the one passed in; one that exists already is no
  // error.
  auto create = [chosen] { return fs::create_directories(chosen); };
  co_await event_io_step(std::move(create));
  co_return chosen;
}

// Creates the mutex on first use and keeps it in the map for the store's lifetime. Removing an
// entry while someone holds its mutex would give the next caller a second one and let two writes
// overlap.
std::shared_ptr<core::async::AsyncMutex> EventStorage::stem_lock(const std::string& stem) {
  std::lock_guard lock(write_locks_mutex_);
  auto& slot = write_locks_[stem];
  if (!slot) slot = std::make_shared<core::async::AsyncMutex>();
  return slot;
}

// The caller holds the stem's write lock.
asio::awaitable<void> EventStorage::write_batch_locked(const std::string& connection_key,
                                                       std::vector<std::string> lines) {
  // Comes before the folder check, so an empty batch succeeds even when no folder is set.
  if (lines.empty()) co_return;
  std::optional<fs::path> folder = this->folder();
  if (!folder) throw CommandError::other("Event storage not initialized");
  std::string joined;
  for (const std::string& line : lines) {
    joined += line;
    joined += '\n';
  }
  // Counted before joined is moved away, and with the line feeds: "two" and "three" make 4 + 6 =
  // 10 bytes.
  const std::uint64_t bytes = joined.size();
  const std::uint64_t count = lines.size();
  const EventStorageSettings settings = settings_;
  // Owns copies of everything it needs, so the append touches no member of the store while it
  // runs.
  auto append = [folder = *folder, connection_key, joined = std::move(joined), settings] {
    append_event_lines(folder, connection_key, joined, settings.max_file_size, settings.max_rotated_files);
    return true;
  };
  co_await event_io_step(std::move(append));
  auto guard = co_await stats_mutex_.lock();
  // Reached only when the append did not throw. A key without an entry gets none, since this batch
  // alone would leave out the lines already in its files.
  if (auto it = stats_.find(connection_key); it != stats_.end()) {
    it->second.file_size += bytes;
    it->second.event_count += count;
  }
}

asio::awaitable<void> EventStorage::write_batch(const std::string& connection_key, std::vector<std::string> lines) {
  LockGuard write_guard = co_await stem_lock(event_file_stem(connection_key))->lock();
  co_await write_batch_locked(connection_key, std::move(lines));
}

asio::awaitable<void> EventStorage::store_event(const std::string& connection_key, const EventMessage& event) {
  std::string line;
  try {
    // Serialised before any lock is taken, so an event that cannot be written as JSON leaves the
    // queue as it was.
    line = json::to_text(event);
  } catch (const std::exception& e) {
    throw CommandError(CommandError::Kind::SerializeError, e.what());
  }
  std::vector<std::string> batch;
  // Declared outside the block so that the stem lock outlives the pending lock and covers the
  // write below.
  LockGuard write_guard;
  {
    auto guard = co_await pending_mutex_.lock();
    auto [it, inserted] = pending_.try_emplace(connection_key);
    std::vector<std::string>& list = it->second;
    if (inserted) list.reserve(settings_.buffer_size);
    list.push_back(std::move(line));
    // With a buffer size of 50 the 50th event takes the batch; a size of 0 or 1 writes each event
    // at once.
    if (list.size() >= settings_.buffer_size) {
      batch.swap(list);
      list.reserve(settings_.buffer_size);
      // Taken under the pending lock, so batches of one stem reach the file
      // in the order they were taken.
      write_guard = co_await stem_lock(event_file_stem(connection_key))->lock();
    }
  }
  if (!batch.empty()) co_await write_batch_locked(connection_key, std::move(batch));
}

asio::awaitable<void> EventStorage::flush_host(const std::string& connection_key) {
  std::vector<std::string> batch;
  LockGuard write_guard;
  {
    auto guard = co_await pending_mutex_.lock();
    auto it = pending_.find(connection_key);
    // Returns without the stem lock, so it does not wait for a batch that another caller has taken
    // and is still writing.
    if (it == pending_.end() || it->second.empty()) co_return;
    batch.swap(it->second);
    it->second.reserve(settings_.buffer_size);
    write_guard = co_await stem_lock(event_file_stem(connection_key))->lock();
  }
  co_await write_batch_locked(connection_key, std::move(batch));
}

asio::awaitable<void> EventStorage::flush_all() {
  // Keys that share a stem share one write lock, taken once.
  std::map<std::string, std::vector<TakenBatch>> by_stem;
  std::vector<LockGuard> write_guards;
  {
    auto guard = co_await pending_mutex_.lock();
    for (auto& [key, list] : pending_) {
      if (list.empty()) continue;
      TakenBatch taken{key, {}};
      taken.lines.swap(list);
      list.reserve(settings_.buffer_size);
      by_stem[event_file_stem(key)].push_back(std::move(taken));
    }
    // Several stem locks are collected only here and under the pending lock, so two flushes cannot
    // each hold a stem the other waits for.
    for (const auto& entry : by_stem) write_guards.push_back(co_await stem_lock(entry.first)->lock());
  }
  std::exception_ptr first_failure;
  for (auto& entry : by_stem) {
    for (TakenBatch& taken : entry.second) {
      try {
        co_await write_batch_locked(taken.key, std::move(taken.lines));
      } catch (const CommandError& e) {
        // The first failure is kept for the caller and later ones are only logged, so the
        // remaining batches still get their turn.
        if (first_failure) {
          storage_log()->error("Failed to flush event storage: {}", e.what());
        } else {
          first_failure = std::current_exception();
        }
      }
    }
  }
  write_guards.clear();
  if (first_failure) std::rethrow_exception(first_failure);
}

void EventStorage::start_flush_task(const asio::any_io_executor& executor) {
  // The flag is not reset, so the task cannot be started again after shutdown.
  if (flush_started_.exchange(true)) return;
  core::streaming::CancelSignal stop = core::streaming::make_cancel_signal(executor);
  core::streaming::CancelSignal ended = core::streaming::make_cancel_signal(executor);
  {
    // The store keeps the sender of the stop signal and the receiver of the end signal; the task
    // gets the opposite ends. They are stored before the spawn so that a shutdown right afterwards
    // finds them.
    std::lock_guard lock(flush_slot_mutex_);
    flush_stop_ = std::move(stop.sender);
    flush_ended_ = std::move(ended.receiver);
  }
  core::async::spawn_logged(executor, flush_task(std::move(stop.receiver), std::move(ended.sender)),
                            "event storage flush");
}

asio::awaitable<void> EventStorage::flush_task(core::streaming::CancelReceiver stop,
                                               core::streaming::CancelSender ended) {
  using namespace asio::experimental::awaitable_operators;
  // The task keeps the store alive until it has ended.
  std::shared_ptr<EventStorage> self = shared_from_this();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // flush_all takes the lines out of pending_ before the write would refuse a missing folder.
    // Skipping it keeps them queued until a folder is set.
    if (self->folder()) {
      try {
        co_await self->flush_all();
      } catch (const CommandError& e) {
        storage_log()->error("Failed to flush event storage: {}", e.what());
      }
    }
    // Set after the flush, so the interval runs from the end of one flush to the start of the
    // next.
    timer.expires_after(self->settings_.flush_interval);
    auto woke = co_await (stop.wait() || timer.async_wait(asio::use_awaitable));
    // Index 0 is the stop signal, the left operand of the ||; index 1 is the timer.
    if (woke.index() == 0) break;
  }
  storage_log()->info("Event storage flush task shutting down");
  if (self->folder()) {
    try {
      co_await self->flush_all();
    } catch (const CommandError& e) {
      storage_log()->error("Failed to flush event storage: {}", e.what());
    }
  }
  // Fired after the last flush, because shutdown returns as soon as this arrives.
  ended.fire();
}

asio::awaitable<void> EventStorage::shutdown() {
  std::optional<core::streaming::CancelSender> stop;
  std::optional<core::streaming::CancelReceiver> ended;
  {
    std::lock_guard lock(flush_slot_mutex_);
    // Swapping empties both slots, so a second shutdown finds nothing to fire or await and returns
    // at once.
    stop.swap(flush_stop_);
    ended.swap(flush_ended_);
  }
  if (stop) stop->fire();
  if (ended) co_await ended->wait();
}

asio::awaitable<std::optional<EventFileInfo>> EventStorage::cached_stats(const std::string& connection_key) {
  auto guard = co_await stats_mutex_.lock();
  auto it = stats_.find(connection_key);
  if (it == stats_.end()) co_return std::nullopt;
  co_return it->second;
}

asio::awaitable<void> EventStorage::cache_stats(const std::string& connection_key, EventFileInfo info) {
  auto guard = co_await stats_mutex_.lock();
  stats_.insert_or_assign(connection_key, std::move(info));
}

asio::awaitable<void> EventStorage::forget(const std::string& connection_key) {
  {
    // The two locks are taken one after the other, never together. A batch already taken from
    // pending_ is still written.
    auto guard = co_await pending_mutex_.lock();
    pending_.erase(connection_key);
  }
  auto guard = co_await stats_mutex_.lock();
  stats_.erase(connection_key);
}

fs::path event_storage_dir(const shell::AppHandle& app) {
  try {
    return app.app_data_dir() / "events";
  } catch (const shell::ShellPathError& e) {
    throw CommandError(CommandError::Kind::ShellError, e.what());
  }
}

}  // namespace tidewharf::gui::services
