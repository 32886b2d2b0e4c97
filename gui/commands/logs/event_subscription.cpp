/*
 * Turns an engine event stream into a queue of items that a caller can wait on and stop waiting
 * on. The first next() creates a channel and a cancel signal in the shared state, then spawns a
 * task that reads the stream and pushes items into the channel; later calls only receive from it.
 * The destructor fires the signal, which tells the task to stop.
 */
#include "gui/commands/logs/event_subscription.hpp"

#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/spawn.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, SubscriptionItem)>;

// Held by both the subscription object and its reader task, so the channel and the engine client
// outlive whichever of the two goes first.
struct EventSubscription::Shared {
  core::engine::EngineClient engine;
  core::engine::EventOptions options;
  std::optional<Channel> channel;
  std::optional<core::streaming::CancelSender> stop;
  bool ended = false;
};

namespace {

asio::awaitable<void> read_subscription(core::engine::EngineEventStream stream, Channel& channel,
                                        core::streaming::CancelReceiver stop) {
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    // The default kind is End, so a stream that yields no message leaves an End item to send.
    SubscriptionItem item;
    try {
      auto woke = co_await (stop.wait() || stream.next_message());
      if (woke.index() == 0) co_return;
      auto message = std::get<1>(std::move(woke));
      if (message) {
        item = {SubscriptionItem::Kind::Event, std::move(*message)};
      }
    } catch (const core::error::CoreApiError&) {
      // The failure ends the subscription; its reader is told so by an
      // error item before the end.
      item.kind = SubscriptionItem::Kind::Error;
    }
    const bool last = item.kind == SubscriptionItem::Kind::End;
    if (!channel.try_send(boost::system::error_code{}, std::move(item))) co_return;
    if (last) co_return;
  }
}

}  // namespace

EventSubscription::EventSubscription(core::engine::EngineClient engine, core::engine::EventOptions options)
    : shared_(std::make_shared<Shared>(Shared{std::move(engine), std::move(options), std::nullopt, std::nullopt})) {}

EventSubscription::~EventSubscription() {
  // A moved-from object has a null shared_, and one never read has no stop sender; neither has a
  // reader to stop.
  if (shared_ && shared_->stop) shared_->stop->fire();
}

asio::awaitable<SubscriptionItem> EventSubscription::next() {
  // The reader is gone after End, so another receive on the channel would wait for an item that
  // never comes.
  if (shared_->ended) co_return SubscriptionItem{};
  if (!shared_->channel) {
    auto executor = co_await asio::this_coro::executor;
    shared_->channel.emplace(executor, std::numeric_limits<std::size_t>::max());
    core::streaming::CancelSignal stop = core::streaming::make_cancel_signal(executor);
    shared_->stop = std::move(stop.sender);
    auto shared = shared_;
    // The state comes in as parameters, which the coroutine frame keeps; captures would die with
    // this lambda object while the task still runs.
    auto task = [](std::shared_ptr<Shared> s, core::streaming::CancelReceiver r) -> asio::awaitable<void> {
      co_await read_subscription(core::engine::engine_events_stream(s->engine, s->options), *s->channel,
                                 std::move(r));
    };
    core::async::spawn_logged(executor, task(std::move(shared), std::move(stop.receiver)), "engine event subscription");
  }
  for (;;) {
    auto [ec, item] = co_await shared_->channel->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) throw boost::system::system_error(ec);
    if (item.kind == SubscriptionItem::Kind::End) shared_->ended = true;
    co_return std::move(item);
  }
}

}  // namespace tidewharf::gui::commands
