#include "core/async/own_thread.hpp"

#include "core/async/await_on.hpp"
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/cancel_token.hpp"

namespace tidewharf::core::async {

namespace asio = boost::asio;

namespace {

// The io_context and its thread. Ending it unawaited (its coroutine frame
// destroyed at a suspension) stops the thread before the io_context goes.
struct OwnThread {
  OwnThread() : work(io.get_executor()), thread([this] {
    io.run();
    ended.cancel();
  }) {}
  OwnThread(const OwnThread&) = delete;
  OwnThread& operator=(const OwnThread&) = delete;
  ~OwnThread() {
    if (!thread.joinable()) return;
    io.stop();
    thread.join();
  }

  // Run by one thread: a handler made ready wakes no other.
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  CancelToken ended;
  std::thread thread;
};

}  // namespace

asio::awaitable<void> run_on_own_thread(asio::awaitable<void> task) {
  OwnThread own;
  std::exception_ptr failure;
  try {
    co_await await_on(own.io.get_executor(), std::move(task));
  } catch (...) {
    failure = std::current_exception();
  }
  // What the task left (a socket's aborted reads, a timer's cancelled wait)
  // runs out on the thread; then run() returns. That end is awaited
  // whatever stop reaches this coroutine, before or meanwhile: the wait has
  // no cancellation slot, and a stop already seen is kept for the caller's
  // next wait.
  own.work.reset();
  const bool throwing = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await asio::co_spawn(co_await asio::this_coro::executor, own.ended.wait(),
                          asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  co_await asio::this_coro::throw_if_cancelled(throwing);
  own.thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tidewharf::core::async
