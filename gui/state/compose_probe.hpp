#pragma once

// Whether compose operations can run for a connection, answered from the
// state's per-connection cache unless a refresh is asked for.

#include <boost/asio/awaitable.hpp>

#include "gui/state/app_state.hpp"
#include "gui/state/compose_toolchain.hpp"

namespace tidewharf::gui::state {

// Runs "docker compose version --short" aimed at the connection's engine
// (DOCKER_HOST) on a miss or refresh, and stores the answer. Never fails.
boost::asio::awaitable<ComposeToolchainStatus> probe_compose_toolchain(const AppState& state,
                                                                       const DockerClient& client, bool refresh);

}  // namespace tidewharf::gui::state
