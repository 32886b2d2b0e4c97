#pragma once

// Handing out engine handles of the desktop program's connections: one per
// connection key, checked with a short "/version" each time it is handed
// out, evicted when the check fails.

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::state {

// Throws CommandError: ForwardError "Connection timed out" when a cached
// handle or a new one does not answer in time (a cached one is evicted),
// DockerApiError when a new one cannot be made or its check fails.
boost::asio::awaitable<core::engine::EngineClient> docker_for_client(const AppState& state, DockerClient client);
// The same for host resolution: throws HostResolveError Docker with the
// command error's display text.
boost::asio::awaitable<core::engine::EngineClient> provide_docker_for_client(const AppState& state,
                                                                            DockerClient client);
// The current connection's handle; throws CommandError Other "docker: ...".
boost::asio::awaitable<core::engine::EngineClient> current_docker(const AppState& state);
// The current connection's handle; throws docker_for_client's error as is.
boost::asio::awaitable<core::engine::EngineClient> current_docker_with_context(const AppState& state);

// Forgets everything kept for the client's key: its handle, runtime
// context, compose toolchain answer and last use.
boost::asio::awaitable<void> invalidate_client_caches(const AppState& state, const DockerClient& client);
// The same for every connection to the program's WSL2 engine.
boost::asio::awaitable<void> invalidate_wsl2_client_caches(const AppState& state);

}  // namespace tidewharf::gui::state
