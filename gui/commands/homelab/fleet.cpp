#include "gui/commands/homelab/fleet.hpp"

#include <functional>
#include <string>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/join_all.hpp"
#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/fleet/frame_text.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/homelab/homelab_forward.hpp"
#include "gui/state/daemon_access.hpp"
#include "gui/streaming/channel_pump.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;
using core::fleet::RoundFrame;
using core::fleet::RoundStarted;
using core::rpc::DaemonClientError;
using RoundStream = core::rpc::DaemonFrameStream<RoundFrame>;

namespace {

// The round's frames up to and including its started frame.
asio::awaitable<FleetRoundStart> await_started(RoundStream stream) {
  while (true) {
    std::optional<RoundStream::Frame> frame = co_await stream.next();
    if (!frame) throw CommandError::other("fleet round stream ended before it started");
    const auto& kind = frame->kind;
    switch (kind.type()) {
      case ipc::StreamFrameType::Heartbeat:
      case ipc::StreamFrameType::Dropped: continue;
      case ipc::StreamFrameType::End: throw CommandError::other("fleet round stream ended before it started");
      case ipc::StreamFrameType::Error: {
        const ipc::StreamFrameError& e = *kind.error();
        throw CommandError(CommandError::Dispatch{e.code, e.message, e.details});
      }
      case ipc::StreamFrameType::Data: break;
    }
    if (const auto* started = std::get_if<RoundStarted>(&kind.item()->value)) {
      RoundStarted first = *started;
      co_return FleetRoundStart{std::move(first), std::move(stream)};
    }
    throw CommandError::other("fleet round stream opened with " + core::fleet::round_frame_text(*kind.item()) +
                              " instead of a started frame");
  }
}

}  // namespace

asio::awaitable<FleetRoundStart> fleet_round_via_daemon(const state::AppState& state) {
  std::function<asio::awaitable<RoundStream>(const core::rpc::DaemonClient&)> open =
      [](const core::rpc::DaemonClient& client) {
        return core::rpc::open_daemon_stream<RoundFrame>(client, "/v1/fleet/round", nlohmann::json::object());
      };
  std::optional<CommandError> failed;
  try {
    RoundStream stream = co_await state::call_daemon(state, open);
    co_return co_await await_started(std::move(stream));
  } catch (const DaemonClientError& e) {
    failed = core::error::daemon_client_error_into_command_error(e);
  }
  throw *failed;
}

asio::awaitable<FleetRoundStart> fleet_round_start_bounded(const state::AppState& state,
                                                          core::streaming::CancelReceiver cancel,
                                                          std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  // The start's failure is caught into its outcome: the race waits for the
  // first operation that succeeds, and would otherwise sit out the limit.
  auto first = co_await (core::async::capture_outcome(fleet_round_via_daemon(state)) || cancel.wait() ||
                         deadline.async_wait(asio::use_awaitable));
  if (first.index() == 1) throw CommandError::other("the fleet round was cancelled before it started");
  if (first.index() == 2) {
    throw CommandError::daemon_unavailable("the daemon did not start a fleet round within " +
                                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                                           "s");
  }
  co_return std::move(std::get<0>(first).get());
}

asio::awaitable<std::optional<FleetRoundFrames::Result>> FleetRoundFrames::next() {
  using core::error::CoreApiError;
  if (first_) {
    core::fleet::RoundFrame frame{std::move(*first_)};
    first_.reset();
    co_return Result::ok(std::move(frame));
  }
  while (!done_) {
    std::optional<RoundStream::Frame> frame;
    std::optional<std::string> broken;
    try {
      frame = co_await stream_.next();
    } catch (const DaemonClientError& e) {
      broken = e.what();
    }
    if (broken) {
      done_ = true;
      co_return Result::fail(CoreApiError::other(*broken));
    }
    if (!frame) break;
    auto& kind = frame->kind;
    switch (kind.type()) {
      case ipc::StreamFrameType::Heartbeat:
      case ipc::StreamFrameType::Dropped: continue;
      case ipc::StreamFrameType::End: done_ = true; break;
      case ipc::StreamFrameType::Error: {
        done_ = true;
        const ipc::StreamFrameError& e = *kind.error();
        co_return Result::fail(CoreApiError::other(e.code + ": " + e.message));
      }
      case ipc::StreamFrameType::Data: co_return Result::ok(std::move(*kind.item()));
    }
  }
  done_ = true;
  co_return std::nullopt;
}

asio::awaitable<nlohmann::ordered_json> fleet_round_stream(const state::AppState& state,
                                                           std::shared_ptr<shell::FrontendChannel> channel,
                                                           std::chrono::milliseconds limit) {
  if (!channel) throw InvalidArgs("command fleet_round_stream missing required key channel");
  auto executor = co_await asio::this_coro::executor;
  streams::StreamKey key = streams::build_stream_key("fleet-round", "fleet");
  core::streaming::CancelSignal stop = core::streaming::make_cancel_signal(executor);
  const std::uint64_t registration = co_await state.stream_registry->register_stream(key, std::move(stop.sender));
  std::exception_ptr failed;
  std::optional<FleetRoundStart> start;
  try {
    start.emplace(co_await fleet_round_start_bounded(state, stop.receiver, limit));
  } catch (const CommandError&) {
    failed = std::current_exception();
  }
  // A stop that came while the round was starting still wins.
  if (!failed && stop.receiver.fired()) {
    start.reset();
    failed = std::make_exception_ptr(CommandError::other("the fleet round was cancelled before it started"));
  }
  if (failed) {
    co_await state.stream_registry->unregister_stream(key, registration);
    std::rethrow_exception(failed);
  }
  nlohmann::ordered_json identity = json::to_ordered(start->started.round);
  streaming::pump_stream_to_channel(executor, std::move(channel), state.stream_registry, std::move(key), registration,
                                  std::move(stop.receiver),
                                  FleetRoundFrames(std::move(start->started), std::move(start->stream)));
  co_return identity;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::fleet_wrappers {

namespace routes = homelab_routes;

asio::awaitable<std::string> fleet_hosts(const CommandContext& ctx, Invocation&) {
  ipc::FleetHostsParams none;
  co_return co_await forward_homelab(ctx.state, routes::fleet_hosts, none);
}

asio::awaitable<std::string> fleet_cached_snapshots(const CommandContext& ctx, Invocation&) {
  ipc::FleetCachedSnapshotsParams none;
  co_return co_await forward_homelab(ctx.state, routes::fleet_cached_snapshots, none);
}

asio::awaitable<std::string> fleet_set_host_observed(const CommandContext& ctx, Invocation& inv) {
  constexpr auto route = routes::fleet_set_host_observed;
  ipc::FleetSetHostObservedParams params;
  params.host_id = required_arg<std::string>(inv.args(), route.command, "hostId");
  params.observed = required_arg<bool>(inv.args(), route.command, "observed");
  co_return co_await forward_homelab(ctx.state, route, std::move(params));
}

asio::awaitable<std::string> fleet_round_stream(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  co_return (co_await commands::fleet_round_stream(ctx.state, std::move(channel))).dump();
}

}  // namespace tidewharf::gui::commands::fleet_wrappers
