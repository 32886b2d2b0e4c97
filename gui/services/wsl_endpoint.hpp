#pragma once

// The desktop program's two WSL2 steps of the engine connections: where the
// program's own WSL2 engine answers, and its start. Both reach the engine
// through the runtime the shared state holds, and fail as the WSL commands
// do.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/wsl/endpoint.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::services {

// The WSL commands' error: an engine failure is DockerApiError, an I/O
// failure IoError, every text-carrying failure Other with its own text
// (without the "invalid param: " or "not found: " of its display).
core::error::CommandError wsl_command_error(const core::error::CoreApiError& e);

// The engine's port, Stopped when the distro is listed as stopped, or a
// Failed text ("Other error: WSL runtime is not initialized" without a
// runtime). Never throws for the engine's own failures.
boost::asio::awaitable<core::wsl::WslEndpointLookup> wsl2_daemon_port(state::AppState state);

// Starts the engine (or finds it healthy) and answers its port. Throws
// CommandError.
boost::asio::awaitable<std::uint16_t> start_managed_wsl_daemon(state::AppState state);

}  // namespace tidewharf::gui::services
