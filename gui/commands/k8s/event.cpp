// The event view's watch task and the three event commands.

#include "gui/commands/k8s/event.hpp"

#include <exception>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/k8s/api/watcher.hpp"
#include "core/k8s/event_ops.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/live.hpp"
#include "gui/streaming/channel_pump.hpp"

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;
using core::error::CoreApiError;
using core::k8s::K8sEventSummary;

namespace {

// Rows the watch may read ahead of the flush timer before it waits: the
// timer takes them all at each tick.
constexpr std::size_t kEventReadAhead = 4096;

// A row, or the watch's failure text.
using EventOutcome = std::variant<K8sEventSummary, std::string>;

}  // namespace

struct K8sEventWatch::Reader {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, EventOutcome)>;
  explicit Reader(EventSource s) : source(std::move(s)) {}
  EventSource source;
  std::optional<Channel> channel;
  // Ends the reading task: the watch was let go.
  core::async::CancelToken stop;
  // Completes once the reading task has ended, however it ended.
  core::streaming::CancelReceiver ended;
  bool started = false;
};

namespace {

// The source's next Event as a row, or the text of whatever it (or the
// conversion) threw: any failure ends the watch with a frame, never in
// silence.
asio::awaitable<EventOutcome> next_event_outcome(const EventSource& source) {
  std::optional<EventOutcome> outcome;
  try {
    nlohmann::json object = co_await source();
    outcome.emplace(core::k8s::summarize_embedded_event(core::k8s::Field(object)));
  } catch (const std::exception& e) {
    outcome.emplace(std::in_place_index<1>, e.what());
  } catch (...) {
    outcome.emplace(std::in_place_index<1>, "the watch failed without a description");
  }
  co_return std::move(*outcome);
}

asio::awaitable<void> read_events(std::shared_ptr<K8sEventWatch::Reader> reader) {
  for (;;) {
    EventOutcome outcome = co_await next_event_outcome(reader->source);
    const bool failed = outcome.index() == 1;
    auto [ec] = co_await reader->channel->async_send(boost::system::error_code{}, std::move(outcome),
                                                     asio::as_tuple(asio::use_awaitable));
    if (ec || failed) co_return;
  }
}

// The reading task: until the source fails or the watch is let go. `ended`
// goes with the task's frame, so the watch sees every ending.
asio::awaitable<void> read_event_watch(std::shared_ptr<K8sEventWatch::Reader> reader,
                                       core::streaming::CancelSender ended) {
  using namespace asio::experimental::awaitable_operators;
  const core::async::CancelToken stop = reader->stop;
  asio::awaitable<void> reading = read_events(std::move(reader));
  asio::awaitable<void> stopped = stop.wait();
  co_await (std::move(reading) || std::move(stopped));
  ended.fire();
}

}  // namespace

K8sEventWatch::K8sEventWatch(EventSource source, std::shared_ptr<streams::StreamRegistry> owner,
                             std::chrono::milliseconds period)
    : reader_(std::make_shared<Reader>(std::move(source))), owner_(std::move(owner)), period_(period) {}

K8sEventWatch::~K8sEventWatch() {
  if (!reader_ || !reader_->started) return;
  reader_->stop.cancel();
  reader_->channel->close();
}

asio::awaitable<std::optional<K8sEventWatch::Result>> K8sEventWatch::next() {
  if (done_) co_return std::nullopt;
  if (!reader_->started) {
    auto executor = co_await asio::this_coro::executor;
    reader_->channel.emplace(executor, kEventReadAhead);
    core::streaming::CancelSignal ended = core::streaming::make_cancel_signal(executor);
    reader_->ended = std::move(ended.receiver);
    reader_->started = true;
    timer_.emplace(executor);
    next_tick_ = std::chrono::steady_clock::now();  // the first tick is due at once
    owner_->spawn_task(executor, read_event_watch(reader_, std::move(ended.sender)), "k8s event watch reader");
  }
  for (;;) {
    timer_->expires_at(next_tick_);
    co_await timer_->async_wait(asio::use_awaitable);
    // Ticks missed while the consumer held a batch are skipped.
    const auto now = std::chrono::steady_clock::now();
    while (next_tick_ <= now) next_tick_ += period_;
    // Looked at before the channel is emptied: a task that has ended has
    // sent all it will.
    const bool reader_ended = reader_->ended.fired();
    std::optional<std::string> failure;
    while (!failure && reader_->channel->try_receive([&](boost::system::error_code ec, EventOutcome outcome) {
      if (ec) return;
      if (auto* row = std::get_if<K8sEventSummary>(&outcome)) {
        rows_.push_back(std::move(*row));
      } else {
        failure = std::move(std::get<std::string>(outcome));
      }
    })) {
    }
    // A task stopped from outside (the program's exit) ends the watch too.
    if (!failure && reader_ended) failure = "the watch was stopped";
    if (failure) {
      // What came since the last batch goes with the watch. The task ends
      // right after its failure; it is awaited, so nothing of the watch
      // outlives its stream.
      done_ = true;
      rows_.clear();
      co_await reader_->ended.wait();
      co_return Result::fail(CoreApiError::other("failed to watch k8s events: " + *failure));
    }
    if (rows_.empty()) continue;
    K8sEventMessage message{std::exchange(rows_, {})};
    co_return Result::ok(std::move(message));
  }
}

K8sEventWatch watch_k8s_events_task(core::k8s::api::KubeClient client, std::optional<std::string> ns,
                                    std::shared_ptr<streams::StreamRegistry> owner) {
  auto watcher = std::make_shared<core::k8s::api::Watcher>(std::move(client), core::k8s::kinds::events, std::move(ns));
  EventSource source = [watcher]() { return watcher->next(); };
  return K8sEventWatch(std::move(source), std::move(owner));
}

namespace k8s_commands {

asio::awaitable<std::string> k8s_watch_events(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto channel = inv.channel();
  auto client = co_await frame_client(ctx, id);
  streams::StreamKey key = streams::build_stream_key("k8s-events", id + ":" + ns.value_or("all"));
  K8sEventWatch watch = watch_k8s_events_task(std::move(client), std::move(ns), ctx.state.stream_registry);
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        std::move(watch));
  co_return "null";
}

asio::awaitable<std::string> k8s_list_resource_events(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "resourceName");
  auto kind = required_arg<std::string>(inv.args(), inv.name(), "resourceKind");
  auto uid = required_arg<std::string>(inv.args(), inv.name(), "resourceUid");
  auto client = co_await frame_client(ctx, id);
  const auto rows = co_await run_core_op(core::k8s::list_k8s_resource_events(
      std::move(client), std::move(ns), std::move(name), std::move(kind), std::move(uid)));
  co_return written_answer(rows);
}

asio::awaitable<std::string> k8s_list_events(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto event_type = optional_arg<std::string>(inv.args(), inv.name(), "eventType");
  auto involved_kind = optional_arg<std::string>(inv.args(), inv.name(), "involvedKind");
  auto client = co_await frame_client(ctx, id);
  const auto rows = co_await run_core_op(
      core::k8s::list_k8s_events(std::move(client), std::move(ns), std::move(event_type), std::move(involved_kind)));
  co_return written_answer(rows);
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
