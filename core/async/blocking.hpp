#pragma once

// Work that blocks a thread (walking and packing a folder, opening a
// database file) runs on a small shared pool, never on the caller's
// executor and never on a thread of its own per call; the caller resumes on
// its own executor with the result or the exception.

#include <boost/asio/awaitable.hpp>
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
  auto result = co_await boost::asio::co_spawn(blocking_pool(), std::move(task), boost::asio::use_awaitable);
  co_return result;
}

}  // namespace tidewharf::core::async
