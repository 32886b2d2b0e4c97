#pragma once

// An asynchronous runtime on a thread of its own, for tests whose thread
// must stay free while the runtime's tasks run (or wait), or that act on
// the runtime from outside (its stop, say).

#include <future>
#include <thread>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace tidewharf::testing {

class RuntimeThread {
 public:
  RuntimeThread() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~RuntimeThread() {
    guard_.reset();
    io_.stop();
    thread_.join();
  }
  RuntimeThread(const RuntimeThread&) = delete;
  RuntimeThread& operator=(const RuntimeThread&) = delete;
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  // Starts the task; its end (value or exception) comes through the future.
  template <class T>
  std::future<T> start(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future);
  }
  // Runs the task to its end, blocking the caller.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return start(std::move(task)).get();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

}  // namespace tidewharf::testing
