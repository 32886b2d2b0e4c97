#pragma once

// Starting a fleet round in the daemon: the round's started frame and the
// open stream of the frames after it.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "core/fleet/round.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
#include "core/streaming/cancel_signal.hpp"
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

}  // namespace tidewharf::gui::commands
