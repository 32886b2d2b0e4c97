#pragma once

// Carries a ready event stream to a front-end channel: every event becomes
// one numbered stream frame, the stream stays stoppable by its key in the
// stream registry, and a stop runs the command's abort action once. Unlike
// the channel pump, the task watches the cancel signal itself, a stream
// that ends without a terminal event still closes with an end frame, and
// one that fails closes with an error frame.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <type_traits>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/frames.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/streams/stream_registry.hpp"
#include "ipc_types/stream.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::streaming {

// Completes once the task has ended. Dropping it leaves the task running.
class ChannelTaskHandle {
 public:
  explicit ChannelTaskHandle(core::streaming::CancelReceiver ended) : ended_(std::move(ended)) {}
  boost::asio::awaitable<void> wait() { co_await ended_.wait(); }
  bool ended() const { return ended_.fired(); }

 private:
  core::streaming::CancelReceiver ended_;
};

// The stream is any object with
//   boost::asio::awaitable<std::optional<core::streaming::StreamEvent<T, core::error::CoreApiError>>> next();
// (none: the stream ended) whose wait honours cancellation. The abort
// action takes nothing and returns nothing.
namespace channel_task_detail {
template <class Event>
struct EventItem;
template <class T, class E>
struct EventItem<core::streaming::StreamEvent<T, E>> {
  using type = T;
};
}  // namespace channel_task_detail

template <class Stream>
using ChannelTaskEvent = typename std::invoke_result_t<decltype(&Stream::next), Stream&>::value_type::value_type;

template <class Stream>
using ChannelTaskItem = typename channel_task_detail::EventItem<ChannelTaskEvent<Stream>>::type;

// The stream's next event. A failure of the stream itself, of any type,
// becomes its error event, so the front-end learns why the stream ended
// instead of hearing nothing more; only this task's own cancellation goes
// on as the exception.
template <class Stream>
boost::asio::awaitable<std::optional<ChannelTaskEvent<Stream>>> next_channel_event(Stream& stream) {
  std::exception_ptr failure;
  try {
    co_return co_await stream.next();
  } catch (...) {
    failure = std::current_exception();
  }
  const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) std::rethrow_exception(failure);
  co_return ChannelTaskEvent<Stream>::error(
      core::streaming::ProducerFailure<core::error::CoreApiError>::from(failure));
}

template <class Stream, class Abort>
boost::asio::awaitable<void> channel_stream_task(streams::StreamKey key, std::unique_ptr<Stream> stream,
                                                 std::shared_ptr<shell::FrontendChannel> channel,
                                                 std::shared_ptr<streams::StreamRegistry> registry, Abort abort,
                                                 core::streaming::CancelReceiver cancel, std::uint64_t registration,
                                                 core::streaming::CancelSender ended) {
  using namespace boost::asio::experimental::awaitable_operators;
  using Item = ChannelTaskItem<Stream>;
  core::streaming::FrameSequence sequence;
  bool terminal_sent = false;
  for (;;) {
    // The stop is looked at before the stream, so an item that is ready at
    // the same time as the stop is never forwarded. Whoever stopped the
    // task has already taken the key's entry: the registry is left alone.
    if (cancel.fired()) {
      abort();
      co_return;
    }
    auto woke = co_await (cancel.wait() || next_channel_event(*stream));
    if (woke.index() == 0 || cancel.fired()) {
      abort();
      co_return;
    }
    auto event = std::get<1>(std::move(woke));
    if (!event) {
      if (!terminal_sent) {
        // A failed end frame changes nothing: the stream is over anyway.
        channel->send(ipc::stream_frame_text(ipc::StreamFrameEnvelope<Item>{
            sequence.take(), ipc::StreamFrameKind<Item>::end()}));
      }
      break;
    }
    const bool last = event->terminal();
    if (!channel->send(ipc::stream_frame_text(core::streaming::stream_frame(sequence, std::move(*event))))) {
      abort();
      break;
    }
    if (last) {
      terminal_sent = true;
      break;
    }
  }
  // A sender handed back is dropped unfired: the stream is finished.
  std::optional<core::streaming::CancelSender> entry = co_await registry->unregister_stream(key, registration);
  entry.reset();
  (void)ended;
}

// Registers the key (stopping the stream registered under it before) and
// starts the task on the caller's executor. The key is registered before
// the task exists, so a stop that arrives once the command has answered
// always finds it.
template <class Stream, class Abort>
boost::asio::awaitable<ChannelTaskHandle> spawn_channel_stream_task(std::shared_ptr<streams::StreamRegistry> registry,
                                                                    streams::StreamKey key,
                                                                    std::shared_ptr<shell::FrontendChannel> channel,
                                                                    Stream stream, Abort abort) {
  auto executor = co_await boost::asio::this_coro::executor;
  core::streaming::CancelSignal signal = core::streaming::make_cancel_signal(executor);
  core::streaming::CancelSignal ended = core::streaming::make_cancel_signal(executor);
  const std::uint64_t registration = co_await registry->register_stream(key, std::move(signal.sender));
  std::string name = "channel stream task " + key.scope + "/" + key.id;
  const std::shared_ptr<streams::StreamRegistry> owner = registry;
  owner->spawn_task(executor,
                    channel_stream_task(std::move(key), std::make_unique<Stream>(std::move(stream)), std::move(channel),
                                        std::move(registry), std::move(abort), std::move(signal.receiver),
                                        registration, std::move(ended.sender)),
                    std::move(name));
  co_return ChannelTaskHandle(std::move(ended.receiver));
}

}  // namespace tidewharf::gui::streaming
