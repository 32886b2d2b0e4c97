#pragma once

// Work that blocks a thread (walking and packing a folder, opening a
// database file) runs on a small shared pool, never on the caller's
// executor and never on a thread of its own per call; the caller resumes on
// its own executor with the result or the exception (hand_over.hpp: the
// work cannot be interrupted, so a cancelled caller resumes once it has
// ended, and the work may look at whether its caller gave it up).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <utility>

#include "core/async/hand_over.hpp"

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
auto run_blocking_on(boost::asio::thread_pool& pool, F work) -> boost::asio::awaitable<detail::HandedOverResult<F>> {
  auto submit = [&pool](auto job) { boost::asio::post(pool, std::move(job)); };
  return run_handed_over(std::move(submit), std::move(work));
}

template <class F>
auto run_blocking(F work) -> boost::asio::awaitable<detail::HandedOverResult<F>> {
  return run_blocking_on(blocking_pool(), std::move(work));
}

template <class F>
auto run_lookup(F work) -> boost::asio::awaitable<detail::HandedOverResult<F>> {
  return run_blocking_on(lookup_pool(), std::move(work));
}

}  // namespace tidewharf::core::async
