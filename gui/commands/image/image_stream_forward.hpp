#pragma once

// Hands a started image stream (pull, push, build) to the forwarding task
// that writes its frames to the call's channel under (scope, task id), and
// answers null.

#include <memory>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/streaming/channel_task.hpp"

namespace tidewharf::gui::commands::image_commands {

// The stream's close signal, fired when the forwarding stops early (a stop
// or a channel gone) so the engine request ends; a stream that ended by
// itself lets it go unfired.
class StreamStop {
 public:
  explicit StreamStop(core::streaming::CancelSender sender) : held_(std::make_shared<Held>(std::move(sender))) {}
  void operator()() const { held_->sender.fire(); }

 private:
  struct Held {
    explicit Held(core::streaming::CancelSender s) : sender(std::move(s)) {}
    ~Held() { sender.drop(); }
    core::streaming::CancelSender sender;
  };
  std::shared_ptr<Held> held_;
};

// Starts the stream with its close signal (`start(executor, receiver)`) and
// hands it to the forwarding task under (scope, task id).
template <class Start>
boost::asio::awaitable<std::string> forward_image_stream(const CommandContext& ctx,
                                                         std::shared_ptr<shell::FrontendChannel> channel,
                                                         std::string scope, std::string task_id, Start start) {
  auto executor = co_await boost::asio::this_coro::executor;
  core::streaming::CancelSignal stop = core::streaming::make_cancel_signal(executor);
  auto events = start(executor, std::move(stop.receiver));
  streams::StreamKey key{std::move(scope), std::move(task_id)};
  StreamStop on_stop(std::move(stop.sender));
  co_await streaming::spawn_channel_stream_task(ctx.state.stream_registry, std::move(key), std::move(channel),
                                                std::move(events), std::move(on_stop));
  co_return "null";
}

}  // namespace tidewharf::gui::commands::image_commands
