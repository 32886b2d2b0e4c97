/*
 * Drives the live event view as a state machine that yields one message for each next() call.
 * Every step reports a status or forwards an engine event, moving from Start through Connect to
 * Follow, and through Backoff back to Start when connecting fails or the connection is lost. The
 * phase is set before a status is returned, so the following call resumes in the right place. The
 * command at the end hands such a stream to the channel pump under a fixed key.
 */
#include "gui/commands/logs/events.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/engine/engine_error.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/random_race.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;
using Clock = std::chrono::steady_clock;

namespace {

std::shared_ptr<spdlog::logger> events_log() { return platform::module_logger("tidewharf_lib::commands::events"); }

EventStreamMessage status_message(ConnectionStatus status) { return {std::move(status)}; }

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// With the default timings, attempts 1 to 5 wait 1, 2, 4, 8 and 16 seconds, and from the sixth on
// 32 is cut to the cap of 30. Attempt 0 counts as 1, and the bounded exponent keeps the shift
// small for any attempt count.
std::chrono::milliseconds reconnect_delay(std::uint32_t attempt, const EventWatchTimings& timings) {
  const std::uint32_t exponent = std::min<std::uint32_t>(attempt == 0 ? 0 : attempt - 1, 5);
  return std::min<std::chrono::milliseconds>(timings.backoff_base * (1LL << exponent), timings.backoff_cap);
}

asio::awaitable<bool> engine_ping_within(core::engine::EngineClient engine, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  core::engine::EngineRequest request{.target = "/_ping", .versioned = false};
  try {
    auto woke = co_await (engine.exchange(std::move(request)) || timer.async_wait(asio::use_awaitable));
    // Index 1 means the limit ran out first. Of an answer only the status counts, so a 404 is a
    // failed ping too.
    if (woke.index() == 1) co_return false;
    co_return std::get<0>(woke).status < 400;
  } catch (const core::engine::EngineError&) {
    // An engine that cannot be asked is a failed heartbeat, which the
    // caller reports.
    co_return false;
  }
}

EventsStreamWithHeartbeat::EventsStreamWithHeartbeat(state::AppState state, std::optional<EventFilterOptions> filter,
                                                     EventWatchTimings timings)
    : state_(std::move(state)), filter_(std::move(filter)), timings_(timings) {}

asio::awaitable<std::optional<EventsStreamWithHeartbeat::Result>> EventsStreamWithHeartbeat::next() {
  co_return Result::ok(co_await step());
}

asio::awaitable<EventStreamMessage> EventsStreamWithHeartbeat::step() {
  for (;;) {
    switch (phase_) {
      case Phase::Start:
        phase_ = Phase::Connect;
        // attempts_ is raised in Backoff and never reset, so only the very first connection is
        // announced as connecting.
        co_return status_message(attempts_ == 0 ? connection_connecting() : connection_reconnecting());
      case Phase::Connect: {
        std::optional<std::string> failure;
        try {
          engine_ = co_await state::current_docker_with_context(state_);
        } catch (const CommandError& e) {
          failure = e.what();
        }
        if (failure) {
          phase_ = Phase::Backoff;
          co_return status_message(connection_error(std::move(*failure)));
        }
        subscription_.emplace(*engine_, engine_events_query(filter_));
        last_activity_ = Clock::now();
        phase_ = Phase::Follow;
        // This status goes out before the subscription's first next(), which is what sends the
        // request; it says only that an engine client was obtained.
        co_return status_message(connection_connected());
      }
      case Phase::Follow: {
        asio::steady_timer timer(co_await asio::this_coro::executor, timings_.heartbeat);
        auto woke = co_await race_in_random_order(subscription_->next(), timer.async_wait(asio::use_awaitable));
        if (woke.index() == 0) {
          SubscriptionItem item = std::get<0>(std::move(woke));
          last_activity_ = Clock::now();
          if (item.kind == SubscriptionItem::Kind::Event) co_return EventStreamMessage{std::move(*item.event)};
          // An error item counts as activity and keeps the phase; only the end of the subscription
          // or a failed ping leaves Follow.
          if (item.kind == SubscriptionItem::Kind::Error) continue;
          phase_ = Phase::Backoff;
          co_return status_message(connection_disconnected());
        }
        if (Clock::now() - last_activity_ < timings_.heartbeat) continue;
        // After a good ping the next round starts a fresh timer, so in a quiet spell pings stay at
        // least one heartbeat apart.
        if (co_await engine_ping_within(*engine_, timings_.ping_timeout)) continue;
        events_log()->error("Heartbeat ping failed, connection may be dead");
        phase_ = Phase::Backoff;
        co_return status_message(connection_error("Connection lost (heartbeat failed)"));
      }
      case Phase::Backoff:
        // The count stops at its maximum, since wrapping to 0 would announce a first connection
        // again and shorten the delay.
        if (attempts_ < std::numeric_limits<std::uint32_t>::max()) ++attempts_;
        co_await sleep_for(reconnect_delay(attempts_, timings_));
        // Dropping the old subscription tells its reader task to stop before Connect makes a new
        // one. After a failed Connect both optionals are already empty.
        subscription_.reset();
        engine_.reset();
        phase_ = Phase::Start;
        continue;
    }
  }
}

asio::awaitable<nlohmann::json> monitor_events_filtered(const state::AppState& state, const nlohmann::json& args,
                                                       std::shared_ptr<shell::FrontendChannel> channel,
                                                       EventWatchTimings timings) {
  auto filter = optional_arg<EventFilterOptions>(args, "monitor_events_filtered", "filter");
  // Refused before the pump is reached, so a call without a channel leaves a stream already
  // running under the key alone.
  if (!channel) throw missing_arg_error("monitor_events_filtered", "channel");
  co_await streaming::stream_to_channel(state.stream_registry, streams::build_stream_key("events", "ui"),
                                        std::move(channel), EventsStreamWithHeartbeat(state, std::move(filter), timings));
  co_return nullptr;
}

}  // namespace tidewharf::gui::commands
