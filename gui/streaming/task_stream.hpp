#pragma once

// Turns one task that reports progress through a channel into a producer
// for the streaming runner: every progress record in the order sent, then,
// if the task failed, one error carrying the failure's text, then the end.
//
//   auto [progress, receiver] = make_task_progress<Record>();
//   TaskStream<Record> stream(std::move(receiver), install_k3d(std::move(progress)));
//   co_await stream_to_channel(registry, key, channel, std::move(stream));
//
// The task starts when the stream is first read, on the reader's executor,
// and is cancelled (at its current suspension point) when the stream is
// released before the task finished. The progress channel is unbounded: the
// task never waits for its reader.

#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"

namespace tidewharf::gui::streaming {

namespace task_stream_detail {
// A record, or the mark that the task's sending end is gone.
template <class T>
using Message = std::optional<T>;
template <class T>
using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Message<T>)>;
}  // namespace task_stream_detail

// The task's end of the progress channel. Sending never waits; false means
// the stream is gone. Releasing it ends the stream once what was sent has
// been read.
template <class T>
class TaskProgress {
 public:
  explicit TaskProgress(std::shared_ptr<task_stream_detail::Channel<T>> channel) : channel_(std::move(channel)) {}
  TaskProgress(TaskProgress&&) noexcept = default;
  TaskProgress& operator=(TaskProgress&&) = delete;
  ~TaskProgress() {
    if (channel_) channel_->try_send(boost::system::error_code{}, std::nullopt);
  }

  bool send(T record) { return channel_->try_send(boost::system::error_code{}, std::move(record)); }
  // Whether the stream still reads: false once it was released. Safe from
  // any thread, as send is.
  bool open() const { return channel_->is_open(); }

 private:
  std::shared_ptr<task_stream_detail::Channel<T>> channel_;
};

template <class T>
struct TaskProgressEnds {
  TaskProgress<T> sender;
  std::shared_ptr<task_stream_detail::Channel<T>> receiver;
};

template <class T>
TaskProgressEnds<T> make_task_progress(const boost::asio::any_io_executor& executor) {
  auto channel =
      std::make_shared<task_stream_detail::Channel<T>>(executor, std::numeric_limits<std::size_t>::max());
  return {TaskProgress<T>(channel), channel};
}

template <class T>
class TaskStream {
 public:
  using Result = core::streaming::StreamResult<T, core::error::CoreApiError>;

  TaskStream(std::shared_ptr<task_stream_detail::Channel<T>> receiver, boost::asio::awaitable<void> task)
      : receiver_(std::move(receiver)), task_(std::move(task)), shared_(std::make_shared<Shared>()) {}
  TaskStream(TaskStream&&) noexcept = default;
  TaskStream& operator=(TaskStream&&) = delete;
  ~TaskStream() { finish(); }

  boost::asio::awaitable<std::optional<Result>> next() {
    if (ended_) co_return std::nullopt;
    if (task_) start(co_await boost::asio::this_coro::executor);
    for (;;) {
      auto [ec, message] = co_await receiver_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec && ec != boost::asio::experimental::channel_errc::channel_closed) {
        throw boost::system::system_error(ec);
      }
      if (!ec && message) co_return Result::ok(std::move(*message));
      // The sending end is gone. The task and this reader share one
      // executor, so a task that has finished has also stored its outcome.
      finish();
      if (!shared_->finished || !shared_->failure) co_return std::nullopt;
      std::exception_ptr failure = std::move(shared_->failure);
      try {
        std::rethrow_exception(failure);
      } catch (const core::error::CommandError& e) {
        co_return Result::fail(core::error::CoreApiError::other(e.what()));
      }
    }
  }

 private:
  struct Shared {
    bool finished = false;
    std::exception_ptr failure;
    boost::asio::cancellation_signal stop;
  };

  // The outcome is stored in the same step that releases the task's
  // sending end, before the reader can see that end gone.
  static boost::asio::awaitable<void> run_task(boost::asio::awaitable<void> task, std::shared_ptr<Shared> shared) {
    try {
      co_await std::move(task);
    } catch (...) {
      // Handed to the reader, which rethrows what is not a command error.
      shared->failure = std::current_exception();
    }
    shared->finished = true;
  }

  void start(const boost::asio::any_io_executor& executor) {
    executor_ = executor;
    boost::asio::co_spawn(executor, run_task(std::move(*task_), shared_),
                          boost::asio::bind_cancellation_slot(shared_->stop.slot(), boost::asio::detached));
    task_.reset();
  }

  // Ends the stream; a task still running is cancelled.
  void finish() {
    if (ended_ || !shared_) return;
    ended_ = true;
    if (executor_ && !shared_->finished) {
      boost::asio::dispatch(*executor_, [shared = shared_] {
        if (!shared->finished) shared->stop.emit(boost::asio::cancellation_type::terminal);
      });
    }
    if (receiver_) receiver_->close();
  }

  std::shared_ptr<task_stream_detail::Channel<T>> receiver_;
  std::optional<boost::asio::awaitable<void>> task_;
  std::shared_ptr<Shared> shared_;
  std::optional<boost::asio::any_io_executor> executor_;
  bool ended_ = false;
};

}  // namespace tidewharf::gui::streaming
