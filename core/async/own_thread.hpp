#pragma once

// A task on an I/O thread of its own: its own io_context, run by one
// thread, so that every completion of the task stays on that thread and
// bytes go from one socket to the next without waking another thread.

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

// Runs `task` on a new thread's io_context and completes once the task has
// ended and the thread has been joined (also when the caller is cancelled
// meanwhile: the caller's cancellation is handed to the task, and the end
// of the thread is always awaited). The task's exception is rethrown.
// The task makes its objects on its own executor (this_coro::executor).
boost::asio::awaitable<void> run_on_own_thread(boost::asio::awaitable<void> task);

}  // namespace tidewharf::core::async
