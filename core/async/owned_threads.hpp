#pragma once

// Threads that belong to the process rather than to the caller awaiting
// their work (an SSH connect, a streamed download): never detached, each
// is joined once it has ended, when the next one starts or in a wait. An
// owner is made once and never destroyed, so that a thread still running
// as the process ends can tell its end there while the process goes; work
// that completes on a caller's executor is counted in flight until then
// (hand_over.hpp), so the exit never lets an executor go under it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/async/hand_over.hpp"

namespace tidewharf::core::async {

class OwnedThreads {
 public:
  OwnedThreads() = default;
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Runs `work` on a new thread kept here until it has ended; `work`, with
  // what it holds, is destroyed before its end is told. `work` must not
  // throw. `stop`, when given, is what stop_all() calls while the thread
  // runs (under the owner's lock: it must only set a flag). Throws
  // std::system_error when no thread can be made.
  void start(std::function<void()> work, std::function<void()> stop = {});
  // Calls the stop of every thread still running.
  void stop_all();
  // Waits up to `bound` for every thread to end, joining each that did; how
  // many were still running at the bound (they end by themselves later).
  // Blocking: call it off a runtime's threads.
  std::size_t wait_ended(std::chrono::milliseconds bound);
  // Threads started and not yet joined.
  std::size_t running();

 private:
  struct Entry {
    std::function<void()> stop;
    std::thread thread;
    bool ended = false;  // under the mutex
  };
  // Under the mutex: the threads that told their end are joined (each only
  // returns from its function by then) and forgotten.
  void join_ended();

  std::mutex mutex_;
  std::condition_variable ended_;
  // A list: each thread marks its own entry, whose address stays put.
  std::list<Entry> threads_;
};

// Runs `work` (as for run_handed_over, with its flag `abandoned`) on a new
// thread of `owner` and resumes the caller on its own executor with the
// result or the exception. The owner's stop_all() sets the flag too, as the
// caller's cancellation does.
template <class F>
auto run_on_owned_thread(OwnedThreads& owner, F work, Abandoned abandoned = std::make_shared<std::atomic<bool>>(false))
    -> boost::asio::awaitable<detail::HandedOverResult<F>> {
  auto submit = [&owner, abandoned](auto job) {
    // Shared only so that the job fits a function.
    auto shared = std::make_shared<decltype(job)>(std::move(job));
    owner.start([shared] { (*shared)(); }, [abandoned] { abandoned->store(true); });
  };
  return run_handed_over(std::move(submit), std::move(work), abandoned);
}

}  // namespace tidewharf::core::async
