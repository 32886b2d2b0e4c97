// The event view's watch task and the three event commands.

#include "gui/commands/k8s/event.hpp"

#include <limits>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/event_ops.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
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
  explicit Reader(core::k8s::api::Watcher w) : watcher(std::move(w)) {}
  core::k8s::api::Watcher watcher;
  std::optional<Channel> channel;
  asio::cancellation_signal stop;
  bool started = false;
};

namespace {

asio::awaitable<void> read_event_watch(std::shared_ptr<K8sEventWatch::Reader> reader) {
  for (;;) {
    std::optional<EventOutcome> outcome;
    try {
      nlohmann::json object = co_await reader->watcher.next();
      outcome.emplace(core::k8s::summarize_embedded_event(core::k8s::Field(object)));
    } catch (const core::k8s::api::KubeError& e) {
      outcome.emplace(std::in_place_index<1>, e.what());
    }
    const bool failed = outcome->index() == 1;
    auto [ec] = co_await reader->channel->async_send(boost::system::error_code{}, std::move(*outcome),
                                                     asio::as_tuple(asio::use_awaitable));
    if (ec || failed) co_return;
  }
}

}  // namespace

K8sEventWatch::K8sEventWatch(core::k8s::api::Watcher watcher, std::chrono::milliseconds period)
    : reader_(std::make_shared<Reader>(std::move(watcher))), period_(period) {}

K8sEventWatch::~K8sEventWatch() {
  if (!reader_ || !reader_->started) return;
  reader_->stop.emit(asio::cancellation_type::terminal);
  reader_->channel->close();
}

asio::awaitable<std::optional<K8sEventWatch::Result>> K8sEventWatch::next() {
  if (done_) co_return std::nullopt;
  if (!reader_->started) {
    auto executor = co_await asio::this_coro::executor;
    reader_->channel.emplace(executor, kEventReadAhead);
    reader_->started = true;
    timer_.emplace(executor);
    next_tick_ = std::chrono::steady_clock::now();  // the first tick is due at once
    asio::co_spawn(executor, read_event_watch(reader_),
                   asio::bind_cancellation_slot(reader_->stop.slot(), asio::detached));
  }
  for (;;) {
    timer_->expires_at(next_tick_);
    co_await timer_->async_wait(asio::use_awaitable);
    // Ticks missed while the consumer held a batch are skipped.
    const auto now = std::chrono::steady_clock::now();
    while (next_tick_ <= now) next_tick_ += period_;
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
    if (failure) {
      // What came since the last batch goes with the watch.
      done_ = true;
      rows_.clear();
      co_return Result::fail(CoreApiError::other("failed to watch k8s events: " + *failure));
    }
    if (rows_.empty()) continue;
    K8sEventMessage message{std::exchange(rows_, {})};
    co_return Result::ok(std::move(message));
  }
}

K8sEventWatch watch_k8s_events_task(core::k8s::api::KubeClient client, std::optional<std::string> ns) {
  core::k8s::api::Watcher watcher(std::move(client), core::k8s::kinds::events, std::move(ns));
  return K8sEventWatch(std::move(watcher));
}

namespace k8s_commands {

asio::awaitable<std::string> k8s_watch_events(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto channel = inv.channel();
  auto client = co_await frame_client(ctx, id);
  streams::StreamKey key = streams::build_stream_key("k8s-events", id + ":" + ns.value_or("all"));
  K8sEventWatch watch = watch_k8s_events_task(std::move(client), std::move(ns));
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
