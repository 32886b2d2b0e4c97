#pragma once

// Carries a producer's items to a front-end channel: the producer runs under
// the streaming runner (256 events, a heartbeat every 15 s), every event
// becomes one numbered stream frame, and the stream stays stoppable by its
// key in the stream registry until it ends. A failed delivery stops the
// producer; a cancelled run ends without an end frame.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/frames.hpp"
#include "core/streaming/runner.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/streams/stream_registry.hpp"
#include "ipc_types/stream.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::streaming {

using streams::StreamKey;
using streams::StreamRegistry;

// The pump reads its run's events until the terminal one, a failed
// delivery, or the end of a cancelled run. Only a failed delivery fires the
// entry's sender: the other endings drop it, which ends the run's heartbeat
// task just the same but tells the producer nobody asked it to stop.
template <class T>
boost::asio::awaitable<void> channel_stream_pump(StreamKey key,
                                                 core::streaming::StreamEvents<T, core::error::CoreApiError> events,
                                                 std::shared_ptr<shell::FrontendChannel> channel,
                                                 std::shared_ptr<StreamRegistry> registry, std::uint64_t registration) {
  core::streaming::FrameSequence sequence;
  bool delivery_failed = false;
  while (auto event = co_await events.next()) {
    const bool last = event->terminal();
    std::string text = ipc::stream_frame_text(core::streaming::stream_frame(sequence, std::move(*event)));
    if (!channel->send(std::move(text))) {
      delivery_failed = true;
      break;
    }
    if (last) break;
  }
  std::optional<core::streaming::CancelSender> cancel = co_await registry->unregister_stream(key, registration);
  if (cancel && delivery_failed) cancel->fire();
}

// Starts the run and its pump; neither is waited for. The key must already
// be registered under `registration` with the sender of `cancel`.
template <class Producer>
void pump_stream_to_channel(const boost::asio::any_io_executor& executor,
                            std::shared_ptr<shell::FrontendChannel> channel, std::shared_ptr<StreamRegistry> registry,
                            StreamKey key, std::uint64_t registration, core::streaming::CancelReceiver cancel,
                            Producer producer) {
  auto events = core::streaming::run_stream_task(executor, std::move(producer), {}, std::move(cancel));
  std::string name = "stream pump " + key.scope + "/" + key.id;
  const std::shared_ptr<StreamRegistry> owner = registry;
  owner->spawn_task(executor,
                    channel_stream_pump(std::move(key), std::move(events), std::move(channel), std::move(registry),
                                        registration),
                    std::move(name));
}

// What a streaming command awaits once its producer is built: registers the
// key (stopping a stream registered under it before) and starts the pump.
// Registration comes before the pump exists, so a stop that arrives once
// the command has answered always finds the stream.
template <class Producer>
boost::asio::awaitable<void> stream_to_channel(std::shared_ptr<StreamRegistry> registry, StreamKey key,
                                               std::shared_ptr<shell::FrontendChannel> channel, Producer producer) {
  auto executor = co_await boost::asio::this_coro::executor;
  core::streaming::CancelSignal signal = core::streaming::make_cancel_signal(executor);
  const std::uint64_t registration = co_await registry->register_stream(key, std::move(signal.sender));
  pump_stream_to_channel(executor, std::move(channel), std::move(registry), std::move(key), registration,
                         std::move(signal.receiver), std::move(producer));
}

}  // namespace tidewharf::gui::streaming
