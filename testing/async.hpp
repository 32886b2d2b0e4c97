#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <future>
#include <optional>
#include <utility>

namespace tidewharf::testing {

// Runs one coroutine to its end on a private io_context and returns its value
// (or rethrows its exception), so tests read like straight-line code.
template <class T>
T run_async(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> value;
  std::exception_ptr error;
  // Stored from inside the coroutine, so T needs no default constructor.
  auto store = [](boost::asio::awaitable<T> t, std::optional<T>& out) -> boost::asio::awaitable<void> {
    out.emplace(co_await std::move(t));
  };
  boost::asio::co_spawn(io, store(std::move(task), value), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

inline void run_async(boost::asio::awaitable<void> task) {
  boost::asio::io_context io;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

// Emits a terminal cancellation of `signal` on `io`, where the slot it
// feeds is used, and returns once it has been emitted; `io` is run by
// another thread.
inline void cancel_on(boost::asio::io_context& io, boost::asio::cancellation_signal& signal) {
  std::promise<void> emitted;
  boost::asio::post(io, [&] {
    signal.emit(boost::asio::cancellation_type::terminal);
    emitted.set_value();
  });
  emitted.get_future().wait();
}

}  // namespace tidewharf::testing
