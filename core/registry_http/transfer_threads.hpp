#pragma once

// The threads the streamed transfers run on belong to the process rather
// than to the caller awaiting them: each is joined once it has ended, and a
// program's exit stops those still running and waits for them, so that none
// posts its answer to a runtime that is gone, or runs on while the
// process's statics are torn down.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::registry_http {

// Set to stop a transfer; the transfer polls it.
using TransferStop = std::shared_ptr<std::atomic<bool>>;

// Runs `work` on a new thread kept here until it has ended; what `work`
// holds is released before its end is told. `work` must not throw.
// Throws std::system_error when no thread can be made.
void start_transfer_thread(TransferStop stop, std::function<void()> work);

// Sets the stop of every transfer still running and waits up to `bound`
// for their threads, joining each that ended; how many were still running
// at the bound (they end by themselves later). Transfers may start again
// afterwards. Blocking: call it off the runtime's threads.
std::size_t stop_transfer_threads(std::chrono::milliseconds bound);

// The same, waited for on the blocking pool.
boost::asio::awaitable<std::size_t> stop_transfer_threads_async(std::chrono::milliseconds bound);

// Threads started and not yet joined.
std::size_t transfer_threads_running();

}  // namespace tidewharf::core::registry_http
