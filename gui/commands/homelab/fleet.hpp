#pragma once

// Starting a fleet round in the daemon: the round's started frame and the
// open stream of the frames after it.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/error/core_api_error.hpp"
#include "core/fleet/round.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/shell/app_handle.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

struct FleetRoundStart {
  core::fleet::RoundStarted started;
  core::rpc::DaemonFrameStream<core::fleet::RoundFrame> stream;
};

// POSTs "{}" to the daemon's "/v1/fleet/round" and reads frames until the
// round has started, skipping heartbeats and dropped frames. Throws
// CommandError: the daemon client's error, a converted DaemonClientError,
// DaemonDispatch for an error frame, Other for a stream that ends or opens
// with another frame.
boost::asio::awaitable<FleetRoundStart> fleet_round_via_daemon(const state::AppState& state);

inline constexpr std::chrono::milliseconds kFleetRoundStartLimit = std::chrono::seconds(10);

// fleet_round_via_daemon bounded by the command's cancel signal (CommandError
// Other "the fleet round was cancelled before it started") and by the limit,
// which covers a daemon bootstrap too (DaemonUnavailable "the daemon did not
// start a fleet round within <whole seconds>s"). Whichever comes first
// drops the other two, closing the request.
boost::asio::awaitable<FleetRoundStart> fleet_round_start_bounded(
    const state::AppState& state, core::streaming::CancelReceiver cancel,
    std::chrono::milliseconds limit = kFleetRoundStartLimit);

// The producer of a round's front-end stream: the started frame the command
// read, then the daemon's further round frames; the daemon's error frame
// ("<code>: <message>") or a broken stream (the daemon client error's text)
// becomes one Other error, after which it ends; it ends with the daemon's
// end frame or response. Heartbeats and dropped frames of the daemon are
// skipped: the front-end stream makes its own.
class FleetRoundFrames {
 public:
  using Result = core::streaming::StreamResult<core::fleet::RoundFrame, core::error::CoreApiError>;
  FleetRoundFrames(core::fleet::RoundStarted first, core::rpc::DaemonFrameStream<core::fleet::RoundFrame> stream)
      : first_(std::move(first)), stream_(std::move(stream)) {}
  boost::asio::awaitable<std::optional<Result>> next();

 private:
  std::optional<core::fleet::RoundStarted> first_;
  core::rpc::DaemonFrameStream<core::fleet::RoundFrame> stream_;
  bool done_ = false;
};

// {"channel"}: registers the stream ("fleet-round", "fleet"), replacing and
// stopping an older round's, starts the round within the limit, then hands
// the frames to the channel in the background and answers the round's
// identity {"roundId", "epoch"}. Throws InvalidArgs without a channel, or
// fleet_round_start_bounded's CommandError (also when a stop came while the
// round started); every failure unregisters the stream first.
boost::asio::awaitable<nlohmann::ordered_json> fleet_round_stream(
    const state::AppState& state, std::shared_ptr<shell::FrontendChannel> channel,
    std::chrono::milliseconds limit = kFleetRoundStartLimit);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::fleet_wrappers {

// The fleet's saved hosts and their last snapshots, and the observation
// switch of one host, forwarded to the daemon (homelab_forward.hpp).
boost::asio::awaitable<std::string> fleet_hosts(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> fleet_cached_snapshots(const CommandContext& ctx, Invocation& inv);
// {"hostId", "observed"}, passed on as given: the daemon decides.
boost::asio::awaitable<std::string> fleet_set_host_observed(const CommandContext& ctx, Invocation& inv);
// {"channel"}: fleet_round_stream above.
boost::asio::awaitable<std::string> fleet_round_stream(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::fleet_wrappers
