#pragma once

// Awaiting a coroutine that runs on another executor (a strand, a thread of
// its own) while the awaiting one may be cancelled.
//
// co_spawn(where, task, use_awaitable) hands the caller's cancellation to
// the task by posting it to `where` with a pointer into the caller's
// cancellation slot. When the task ends on its thread just as the caller
// is cancelled on another, the caller resumes and frees that slot before
// the posted cancellation runs, which then reads freed memory. Here the
// cancellation goes over in a state of its own that the posted step keeps
// alive, and it is emitted only on `where`, where the task runs.

#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::async {

namespace detail {

// The task's side of the hand-over: the signal its cancellation slot
// belongs to, and where it may be emitted.
struct CancellationHandover {
  explicit CancellationHandover(boost::asio::any_io_executor executor) : where(std::move(executor)) {}
  boost::asio::any_io_executor where;
  boost::asio::cancellation_signal signal;
};

}  // namespace detail

// Runs `task` on `where` and completes with its result or exception; a
// cancellation of the caller reaches the task on `where`. `where` must run
// one handler at a time (a strand, or an io_context run by one thread).
template <class T, class Executor>
boost::asio::awaitable<T> await_on(Executor where, boost::asio::awaitable<T> task) {
  auto handover = std::make_shared<detail::CancellationHandover>(where);
  const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  boost::asio::cancellation_slot caller = state.slot();
  if (caller.is_connected()) {
    // Cleared, with what it holds, once the await below resumes the caller.
    caller.assign([handover](boost::asio::cancellation_type type) {
      boost::asio::post(handover->where, [handover, type] { handover->signal.emit(type); });
    });
  }
  auto spawned = boost::asio::co_spawn(where, std::move(task),
                                       boost::asio::bind_cancellation_slot(handover->signal.slot(),
                                                                           boost::asio::use_awaitable));
  co_return co_await std::move(spawned);
}

}  // namespace tidewharf::core::async
