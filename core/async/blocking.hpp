#pragma once

// Work that blocks a thread (walking and packing a folder, opening a
// database file) runs on a small shared pool, never on the caller's
// executor and never on a thread of its own per call; the caller resumes on
// its own executor with the result or the exception.
//
// The work cannot be interrupted, so the caller cannot be either: a caller
// cancelled meanwhile (a parallel group ending, a stop) resumes once the
// work has ended and sees the cancellation at its next wait. Resuming it
// early would free what the work still uses (it often captures the
// caller's locals), and handing the cancellation to the pool's thread
// while the work completes there races inside the spawn.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace tidewharf::core::async {

boost::asio::thread_pool& blocking_pool();

template <class F>
auto run_blocking(F work) -> boost::asio::awaitable<decltype(work())> {
  using R = decltype(work());
  auto task = [w = std::move(work)]() mutable -> boost::asio::awaitable<R> { co_return w(); };
  auto uncancellable = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
  auto result = co_await boost::asio::co_spawn(blocking_pool(), std::move(task), uncancellable);
  co_return result;
}

}  // namespace tidewharf::core::async
