/*
 * Keeps the process-wide set of threads for streaming transfers, made on first use, and ends them
 * within a bounded wait.
 */
#include "core/registry_http/transfer_threads.hpp"

#include <utility>

#include "core/async/blocking.hpp"

namespace tidewharf::core::registry_http {

// Never destroyed (OwnedThreads).
async::OwnedThreads& transfer_threads() {
  static auto* const threads = new async::OwnedThreads;
  return *threads;
}

std::size_t stop_transfer_threads(std::chrono::milliseconds bound) {
  async::OwnedThreads& all = transfer_threads();
  // Stopping comes first; otherwise the wait would depend on downloads finishing by themselves.
  all.stop_all();
  return all.wait_ended(bound);
}

boost::asio::awaitable<std::size_t> stop_transfer_threads_async(std::chrono::milliseconds bound) {
  auto stop = [bound] { return stop_transfer_threads(bound); };
  // The wait blocks, so it is handed to run_blocking instead of holding up the awaiting
  // coroutine's executor.
  const std::size_t left = co_await async::run_blocking(std::move(stop));
  co_return left;
}

std::size_t transfer_threads_running() { return transfer_threads().running(); }

}  // namespace tidewharf::core::registry_http
