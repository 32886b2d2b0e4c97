/*
 * Keeps an entry per thread under one mutex: a thread marks its entry ended after its work, and a
 * later start, wait or count joins and erases it.
 */
#include "core/async/owned_threads.hpp"

namespace tidewharf::core::async {

void OwnedThreads::start(std::function<void()> work, std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  join_ended();
  Entry& entry = threads_.emplace_back();
  entry.stop = std::move(stop);
  try {
    // The thread tells its end under the mutex held here, so it cannot do
    // so before its handle is stored.
    entry.thread = std::thread([this, own = &entry, work = std::move(work)]() mutable {
      {
        // This scope destroys the work's captures before the mutex is taken, so their destructors
        // do not run under it.
        std::function<void()> task = std::move(work);
        task();
      }
      std::lock_guard end_lock(mutex_);
      own->ended = true;
      ended_.notify_all();
    });
  } catch (...) {
    // No thread will mark this entry ended; kept, it would hold every later wait to its bound.
    threads_.pop_back();
    throw;
  }
}

void OwnedThreads::stop_all() {
  std::lock_guard lock(mutex_);
  for (auto& t : threads_) {
    if (!t.ended && t.stop) t.stop();
  }
}

std::size_t OwnedThreads::wait_ended(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, bound, [this] {
    for (const auto& t : threads_) {
      if (!t.ended) return false;
    }
    return true;
  });
  join_ended();
  return threads_.size();
}

std::size_t OwnedThreads::running() {
  std::lock_guard lock(mutex_);
  join_ended();
  return threads_.size();
}

void OwnedThreads::join_ended() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (!it->ended) {
      ++it;
      continue;
    }
    // Cannot deadlock: the thread set ended under this mutex and needs it no more.
    it->thread.join();
    it = threads_.erase(it);
  }
}

}  // namespace tidewharf::core::async
