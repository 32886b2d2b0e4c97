#pragma once

// The desktop program's running front-end streams by (scope, id), each with
// the cancel sender its owner waits on, so the front-end can stop a stream
// by name. At most one stream per key: registering a key again stops the
// stream registered before. Copies share one registry.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/async/task_set.hpp"
#include "core/streaming/cancel_signal.hpp"

namespace tidewharf::gui::streams {

struct StreamKey {
  std::string scope;
  std::string id;
  friend bool operator==(const StreamKey&, const StreamKey&) = default;
};

struct StreamKeyHash {
  std::size_t operator()(const StreamKey& key) const {
    std::size_t h = std::hash<std::string>{}(key.scope);
    return h ^ (std::hash<std::string>{}(key.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

StreamKey build_stream_key(std::string scope, std::string id);

class StreamRegistry {
 public:
  StreamRegistry();

  // The registration's number: 0 for the first of the registry, one more
  // for each after it, taken in call order. A stream registered under the
  // same key before is told to stop.
  boost::asio::awaitable<std::uint64_t> register_stream(StreamKey key, core::streaming::CancelSender cancel);
  // register_stream, but only when the key is free, tested and taken under
  // one hold of the lock: none (the sender dropped) when a stream holds the
  // key already, which is left running.
  boost::asio::awaitable<std::optional<std::uint64_t>> register_stream_if_free(StreamKey key,
                                                                               core::streaming::CancelSender cancel);
  // The entry's sender, unfired, while the key still holds this
  // registration; none otherwise (a stream that was replaced or cancelled
  // ends without touching its successor).
  boost::asio::awaitable<std::optional<core::streaming::CancelSender>> unregister_stream(const StreamKey& key,
                                                                                      std::uint64_t registration);
  boost::asio::awaitable<bool> is_stream_registered(const StreamKey& key);
  // Removes the key's stream, whatever its registration, and stops it.
  boost::asio::awaitable<void> cancel_stream(const StreamKey& key);

  // Starts a stream's task (its pump, its monitor) as the registry's own,
  // so that the exit can wait for it; failures are logged under `name`.
  void spawn_task(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                  std::string name) const;
  // The exit's step: stops every registered stream through its sender and
  // waits up to `grace` for the registry's tasks to end; those still running
  // then are cut off at their current suspension and waited for up to
  // `bound` more. The names of the tasks that outlived both.
  boost::asio::awaitable<std::vector<std::string>> stop_all(std::chrono::milliseconds grace,
                                                            std::chrono::milliseconds bound);

 private:
  struct Entry {
    core::streaming::CancelSender cancel;
    std::uint64_t registration = 0;
  };
  struct Table {
    core::async::AsyncMutex mutex;
    std::unordered_map<StreamKey, Entry, StreamKeyHash> streams;
  };
  std::shared_ptr<Table> table_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_registration_;
  core::async::TaskSet tasks_;
};

}  // namespace tidewharf::gui::streams
