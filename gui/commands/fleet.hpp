#pragma once

// Starting a fleet round in the daemon: the round's started frame and the
// open stream of the frames after it.

#include <boost/asio/awaitable.hpp>

#include "core/fleet/round.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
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

}  // namespace tidewharf::gui::commands
