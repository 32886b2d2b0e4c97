#include "core/registry_http/transfer_threads.hpp"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "core/async/blocking.hpp"

namespace tidewharf::core::registry_http {
namespace {

struct TransferThread {
  TransferStop stop;
  std::thread thread;
  bool ended = false;  // under the registry's mutex
};

struct TransferThreads {
  std::mutex mutex;
  std::condition_variable ended;
  // A list: each thread marks its own entry, whose address stays put.
  std::list<TransferThread> threads;

  // Under the mutex: the threads that told their end are joined (each
  // only returns from its function by then) and forgotten.
  void join_ended() {
    for (auto it = threads.begin(); it != threads.end();) {
      if (!it->ended) {
        ++it;
        continue;
      }
      it->thread.join();
      it = threads.erase(it);
    }
  }

  bool all_ended() const {
    for (const auto& t : threads) {
      if (!t.ended) return false;
    }
    return true;
  }
};

// Never destroyed: a thread still running past the exit's bound tells its
// end here while the process goes.
TransferThreads& transfer_threads() {
  static auto* const threads = new TransferThreads;
  return *threads;
}

}  // namespace

void start_transfer_thread(TransferStop stop, std::function<void()> work) {
  TransferThreads& all = transfer_threads();
  std::lock_guard lock(all.mutex);
  all.join_ended();
  TransferThread& entry = all.threads.emplace_back();
  entry.stop = std::move(stop);
  try {
    // The thread tells its end under the mutex held here, so it cannot do
    // so before its handle is stored.
    entry.thread = std::thread([own = &entry, work = std::move(work)]() mutable {
      {
        std::function<void()> task = std::move(work);
        task();
      }
      TransferThreads& threads = transfer_threads();
      std::lock_guard end_lock(threads.mutex);
      own->ended = true;
      threads.ended.notify_all();
    });
  } catch (...) {
    all.threads.pop_back();
    throw;
  }
}

std::size_t stop_transfer_threads(std::chrono::milliseconds bound) {
  TransferThreads& all = transfer_threads();
  std::unique_lock lock(all.mutex);
  for (auto& t : all.threads) t.stop->store(true);
  all.ended.wait_for(lock, bound, [&all] { return all.all_ended(); });
  all.join_ended();
  return all.threads.size();
}

boost::asio::awaitable<std::size_t> stop_transfer_threads_async(std::chrono::milliseconds bound) {
  auto stop = [bound] { return stop_transfer_threads(bound); };
  const std::size_t left = co_await async::run_blocking(std::move(stop));
  co_return left;
}

std::size_t transfer_threads_running() {
  TransferThreads& all = transfer_threads();
  std::lock_guard lock(all.mutex);
  all.join_ended();
  return all.threads.size();
}

}  // namespace tidewharf::core::registry_http
