#pragma once

// Carries a producer's items to a front-end channel: the producer runs under
// the streaming runner (256 events, a heartbeat every 15 s), every event
// becomes one numbered stream frame, and the stream stays stoppable by its
// key in the stream registry until it ends. A failed delivery stops the
// producer; a cancelled run ends without an end frame.

#include <cstdint>
#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/async/spawn.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/frames.hpp"
#include "core/streaming/runner.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/streams/stream_registry.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::streams {

template <class T>
boost::asio::awaitable<void> channel_stream_pump(StreamKey key,
                                                 core::streaming::StreamEvents<T, core::error::CoreApiError> events,
                                                 std::shared_ptr<shell::FrontendChannel> channel,
                                                 std::shared_ptr<StreamRegistry> registry, std::uint64_t registration) {
  core::streaming::FrameSequence sequence;
  bool delivery_failed = false;
  while (auto event = co_await events.next()) {
    const bool last = event->terminal();
    const std::string text = json::to_text(core::streaming::stream_frame(sequence, std::move(*event)));
    if (!channel->send(text)) {
      delivery_failed = true;
      break;
    }
    if (last) break;
  }
  std::optional<core::streaming::CancelSender> cancel = co_await registry->unregister_stream(key, registration);
  // Either way the runner's cancel signal completes and its tasks stop.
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
  core::async::spawn_logged(executor,
                            channel_stream_pump(std::move(key), std::move(events), std::move(channel),
                                                std::move(registry), registration),
                            std::move(name));
}

}  // namespace tidewharf::gui::streams
