#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <exception>
#include <functional>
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

// How a run that its caller gave up went: whether the moment to give it up
// came, whether it then ended, and the exception it ended with (none: it
// returned as if it had finished).
struct AbandonedRun {
  bool ready = false;
  bool ended = false;
  std::exception_ptr failure;
};

// Runs `task` on a private io_context until `ready` holds (looked at every
// 10 ms), then gives it up as a caller whose client left does (a terminal
// cancellation) and runs it to its end. Each wait is bounded by `limit`.
template <class T>
AbandonedRun abandon_when(boost::asio::awaitable<T> task, const std::function<bool()>& ready,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  boost::asio::io_context io;
  boost::asio::cancellation_signal abandon;
  AbandonedRun run;
  auto drop_value = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<void> { co_await std::move(t); };
  boost::asio::co_spawn(io, drop_value(std::move(task)),
                        boost::asio::bind_cancellation_slot(abandon.slot(), [&run](std::exception_ptr e) {
                          run.ended = true;
                          run.failure = e;
                        }));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!(run.ready = ready()) && !run.ended && std::chrono::steady_clock::now() < deadline)
    io.run_for(std::chrono::milliseconds(10));
  abandon.emit(boost::asio::cancellation_type::terminal);
  if (!run.ended) io.run_for(limit);
  return run;
}

}  // namespace tidewharf::testing
