#pragma once

// A task started on the asynchronous runtime whose end can be looked at
// without waiting: the terminal sessions' output, child and reader tasks and
// the reapers. Whoever holds the handle can tell whether the task has ended
// and then take what it came to; the task itself runs on when the handle is
// dropped. Each task has a number, which names it in the description of a
// crash.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/change_signal.hpp"

namespace tidewharf::gui::state {

// What an ended task came to: its value, or the exception it ended with.
template <class T>
struct TaskEnd {
  std::uint64_t task_id = 0;
  std::optional<T> value;
  std::exception_ptr error;
};

std::uint64_t next_task_id();
// "task <id> panicked: <what>", or "task <id> was cancelled" when the task
// ended by the runtime's cancellation.
std::string describe_task_failure(std::uint64_t task_id, const std::exception_ptr& error);

template <class T>
class SpawnedTask {
 public:
  // Starts `body` on `executor`; `on_end`, when given, is notified once the
  // task has ended.
  static SpawnedTask start(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> body,
                           std::shared_ptr<core::async::ChangeSignal> on_end = nullptr) {
    auto state = std::make_shared<State>();
    state->end.task_id = next_task_id();
    boost::asio::co_spawn(executor, deferred(std::move(body)),
                          [state, on_end = std::move(on_end)](std::exception_ptr error, T value) mutable {
                            {
                              std::lock_guard lock(state->mutex);
                              if (error) {
                                state->end.error = std::move(error);
                              } else {
                                state->end.value.emplace(std::move(value));
                              }
                            }
                            state->finished.store(true);
                            if (on_end) on_end->notify_all();
                          });
    return SpawnedTask(std::move(state));
  }

  bool finished() const { return state_->finished.load(); }
  std::uint64_t id() const { return state_->end.task_id; }
  // Only once finished() holds; a second take finds the value gone.
  TaskEnd<T> take() {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->end);
  }

 private:
  // The task first yields to the runtime, so its start never runs inside
  // the caller (which may hold a lock the task takes).
  static boost::asio::awaitable<T> deferred(boost::asio::awaitable<T> body) {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    co_return co_await std::move(body);
  }

  struct State {
    std::mutex mutex;
    std::atomic<bool> finished{false};
    TaskEnd<T> end;
  };
  explicit SpawnedTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tidewharf::gui::state
