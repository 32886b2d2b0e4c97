#pragma once

// The three kinds of lock an AppState section sits behind. A section is a
// shared handle to one of these, so copies of the state share its data.

#include <mutex>

#include "core/async/async_mutex.hpp"

namespace tidewharf::gui::state {

// Behind an exclusive asynchronous lock: `co_await s.mutex.lock()`.
template <class T>
struct Locked {
  core::async::AsyncMutex mutex;
  T value{};
};

// Behind a read-write asynchronous lock.
template <class T>
struct SharedLocked {
  core::async::AsyncSharedMutex mutex;
  T value{};
};

// Behind a thread mutex, for short bookkeeping that never waits inside.
template <class T>
struct Blocking {
  std::mutex mutex;
  T value{};
};

}  // namespace tidewharf::gui::state
