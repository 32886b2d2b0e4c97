#pragma once

// A progress channel: the shape of the long operations that run as a task of
// their own (scans, backups, restores, installs, tunnel creation). The task
// writes its records into the sending end; the receiving end is the
// producer handed to run_stream_task.
//
//   auto [progress, producer] = make_progress_channel<Item, Error>(executor);
//   spawn_logged(executor, operation(std::move(progress)), "backup");
//   auto events = run_stream_task(executor, std::move(producer), {}, std::move(cancel));
//
// The task waits while the channel is full (it is the reader of this
// channel that never waits: the runner). Both ends may live on any thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/streaming/stream_event.hpp"

namespace tidewharf::core::streaming {

inline constexpr std::size_t kProgressChannelCapacity = 64;

namespace detail {
// A message of the channel: the end of the operation (also what a message
// is made as), one element, or items sent together, which the producer
// hands out one by one, so the run sees each as if sent alone.
template <class T, class E>
using ProgressMessage = std::variant<std::monostate, StreamResult<T, E>, std::vector<T>>;
template <class T, class E>
using ProgressChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, ProgressMessage<T, E>)>;
}  // namespace detail

// The operation's end. Each send waits for room; false means the stream's
// side is gone (the run was cancelled), and the operation should stop.
template <class T, class E>
class ProgressSender {
 public:
  explicit ProgressSender(std::shared_ptr<detail::ProgressChannel<T, E>> channel) : channel_(std::move(channel)) {}
  ProgressSender(ProgressSender&&) noexcept = default;
  ProgressSender& operator=(ProgressSender&&) = delete;
  // Not finished: the stream ends after what is queued, or at once when the
  // channel is full (what is queued is then lost).
  ~ProgressSender() {
    if (!channel_ || finished_) return;
    if (!channel_->try_send(boost::system::error_code{}, Message())) channel_->close();
  }

  boost::asio::awaitable<bool> send(T item) {
    auto sent = co_await put(Message(std::in_place_index<1>, StreamResult<T, E>::ok(std::move(item))));
    co_return sent;
  }
  // Several items in one message, as send takes one: a burst costs one
  // pass through the channel, and the run still takes each item alone
  // (counted, numbered and discarded one by one). Nothing is sent for none.
  boost::asio::awaitable<bool> send_all(std::vector<T> items) {
    if (items.empty()) co_return channel_->is_open();
    auto sent = co_await put(Message(std::in_place_index<2>, std::move(items)));
    co_return sent;
  }
  // Offered without waiting (from any thread): false when the channel is
  // full or closed, and the items are then left as they were (the channel
  // takes a message only when it queues it), for a send that waits.
  bool try_send_all(std::vector<T>& items) {
    if (items.empty()) return channel_->is_open();
    Message message(std::in_place_index<2>, std::move(items));
    if (channel_->try_send(boost::system::error_code{}, std::move(message))) return true;
    items = std::move(std::get<2>(message));
    return false;
  }
  // False once the stream's side is gone.
  bool open() const { return channel_->is_open(); }
  // An offer and open that share the channel rather than this sender, for a
  // thread that may outlive the sender's owner.
  std::function<bool(T)> offerer() const {
    return [channel = channel_](T item) {
      return channel->try_send(boost::system::error_code{},
                               Message(std::in_place_index<1>, StreamResult<T, E>::ok(std::move(item))));
    };
  }
  std::function<bool()> open_probe() const {
    return [channel = channel_] { return channel->is_open(); };
  }
  // The operation failed: the run ends with this error.
  boost::asio::awaitable<bool> fail(E error) {
    auto sent = co_await put(Message(std::in_place_index<1>, StreamResult<T, E>::fail(std::move(error))));
    finished_ = true;
    co_return sent;
  }
  // The operation finished: the run ends after what is queued.
  boost::asio::awaitable<void> finish() {
    auto sent = co_await put(Message());
    (void)sent;
    finished_ = true;
  }

 private:
  using Message = detail::ProgressMessage<T, E>;

  boost::asio::awaitable<bool> put(Message message) {
    auto [ec] = co_await channel_->async_send(boost::system::error_code{}, std::move(message),
                                              boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
  }

  std::shared_ptr<detail::ProgressChannel<T, E>> channel_;
  bool finished_ = false;
};

// The stream's end, a producer for run_stream_task. Releasing it (the run
// ended or was cancelled) makes every later send fail and ends a waiting one.
template <class T, class E>
class ProgressProducer {
 public:
  explicit ProgressProducer(std::shared_ptr<detail::ProgressChannel<T, E>> channel) : channel_(std::move(channel)) {}
  ProgressProducer(ProgressProducer&&) noexcept = default;
  ProgressProducer& operator=(ProgressProducer&&) = delete;
  ~ProgressProducer() {
    if (!channel_) return;
    channel_->close();
    channel_->cancel();
  }

  // Whether next() answers without waiting: the runner then takes the
  // element without racing it against its cancel flag.
  bool ready() const { return ended_ || taken_ < batch_.size() || channel_->ready(); }

  // The next element when one is queued, taken at once; none when the
  // channel is empty. A fast operation's records then cost no wait each.
  std::optional<std::optional<StreamResult<T, E>>> try_next() {
    if (ended_) return std::optional<std::optional<StreamResult<T, E>>>(std::in_place);
    if (taken_ < batch_.size()) return std::optional<std::optional<StreamResult<T, E>>>(next_of_batch());
    std::optional<std::optional<StreamResult<T, E>>> taken;
    boost::system::error_code failure;
    channel_->try_receive([&](boost::system::error_code ec, Message message) {
      if (ec == boost::asio::experimental::channel_errc::channel_closed) {
        taken.emplace();
      } else if (ec) {
        failure = ec;
      } else {
        taken.emplace(element_of(std::move(message)));
      }
    });
    if (failure) throw boost::system::system_error(failure);
    if (taken && !*taken) ended_ = true;
    return taken;
  }

  boost::asio::awaitable<std::optional<StreamResult<T, E>>> next() {
    if (ended_) co_return std::nullopt;
    if (taken_ < batch_.size()) co_return next_of_batch();
    auto [ec, message] = co_await channel_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec == boost::asio::experimental::channel_errc::channel_closed) co_return end();
    if (ec) throw boost::system::system_error(ec);
    // Moved out: a name bound from the tuple would be copied (a scan's
    // result holds its whole report).
    co_return element_of(std::move(message));
  }

 private:
  using Message = detail::ProgressMessage<T, E>;

  std::optional<StreamResult<T, E>> end() {
    ended_ = true;
    return std::nullopt;
  }
  // The next item of the items sent together; the last one lets them go.
  std::optional<StreamResult<T, E>> next_of_batch() {
    auto element = StreamResult<T, E>::ok(std::move(batch_[taken_++]));
    if (taken_ == batch_.size()) {
      batch_.clear();
      taken_ = 0;
    }
    return element;
  }
  // The element a message gives: the first of items sent together, the
  // others kept for the next calls (they are never none).
  std::optional<StreamResult<T, E>> element_of(Message message) {
    switch (message.index()) {
      case 1: return std::move(std::get<1>(message));
      case 2: batch_ = std::move(std::get<2>(message)); return next_of_batch();
      default: return end();
    }
  }

  std::shared_ptr<detail::ProgressChannel<T, E>> channel_;
  std::vector<T> batch_;
  std::size_t taken_ = 0;
  bool ended_ = false;
};

template <class T, class E>
struct ProgressChannelEnds {
  ProgressSender<T, E> sender;
  ProgressProducer<T, E> producer;
};

template <class T, class E>
ProgressChannelEnds<T, E> make_progress_channel(const boost::asio::any_io_executor& executor,
                                                std::size_t capacity = kProgressChannelCapacity) {
  auto channel = std::make_shared<detail::ProgressChannel<T, E>>(executor, capacity);
  return {ProgressSender<T, E>(channel), ProgressProducer<T, E>(channel)};
}

}  // namespace tidewharf::core::streaming
