#include "gui/commands/fleet.hpp"

#include <functional>
#include <string>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "gui/state/daemon_access.hpp"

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
    throw CommandError::other("fleet round stream opened with " + json::to_text(*kind.item()) +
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
  auto first = co_await (fleet_round_via_daemon(state) || cancel.wait() || deadline.async_wait(asio::use_awaitable));
  if (first.index() == 1) throw CommandError::other("the fleet round was cancelled before it started");
  if (first.index() == 2) {
    throw CommandError::daemon_unavailable("the daemon did not start a fleet round within " +
                                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                                           "s");
  }
  co_return std::move(std::get<0>(first));
}

}  // namespace tidewharf::gui::commands
