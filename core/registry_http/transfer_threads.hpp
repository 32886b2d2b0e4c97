#pragma once

// The threads the streamed transfers run on belong to the process rather
// than to the caller awaiting them: each is joined once it has ended, and a
// program's exit stops those still running and waits for them, so that none
// posts its answer to a runtime that is gone, or runs on while the
// process's statics are torn down.

#include <chrono>
#include <cstddef>

#include <boost/asio/awaitable.hpp>

#include "core/async/owned_threads.hpp"

namespace tidewharf::core::registry_http {

// The owner of the transfers' threads; each is started with its stop
// (run_on_owned_thread).
async::OwnedThreads& transfer_threads();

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
