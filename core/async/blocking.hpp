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

// File work of any length: exports, archives, folders packed for a build.
boost::asio::thread_pool& blocking_pool();
inline constexpr int kBlockingPoolThreads = 2;
// The short blocking steps that nearly every call waits for before it can
// start (reading the host a call names from the database, its pinned key,
// a cluster's kubeconfig): a pool of their own, so that they never queue
// behind file work, however long that runs.
boost::asio::thread_pool& lookup_pool();

template <class F>
auto run_blocking_on(boost::asio::thread_pool& pool, F work) -> boost::asio::awaitable<decltype(work())> {
  using R = decltype(work());
  auto task = [w = std::move(work)]() mutable -> boost::asio::awaitable<R> { co_return w(); };
  auto uncancellable = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
  auto result = co_await boost::asio::co_spawn(pool, std::move(task), uncancellable);
  co_return result;
}

template <class F>
auto run_blocking(F work) -> boost::asio::awaitable<decltype(work())> {
  return run_blocking_on(blocking_pool(), std::move(work));
}

template <class F>
auto run_lookup(F work) -> boost::asio::awaitable<decltype(work())> {
  return run_blocking_on(lookup_pool(), std::move(work));
}

}  // namespace tidewharf::core::async
