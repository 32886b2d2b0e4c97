#pragma once

// The desktop's quick-tunnel commands: the tunnel executable's presence and
// install, creating tunnels for a container's published ports with live
// progress, listing and closing them, all on the host of the current
// engine connection.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::tunnel_commands {

// The key of the connection, "LOCALHOST" when that key is empty.
std::string tunnel_host_id(const state::DockerClient& client);

// Other with the error's own text (no display prefix), IoError, or
// DockerApiError.
core::error::CommandError tunnel_error_into_command_error(const core::error::CoreApiError& e);

}  // namespace tidewharf::gui::commands::tunnel_commands

namespace tidewharf::gui::commands::tunnel_wrappers {

boost::asio::awaitable<std::string> check_cloudflared_installed(const CommandContext& ctx, Invocation& invocation);
boost::asio::awaitable<std::string> install_cloudflared(const CommandContext& ctx, Invocation& invocation);
boost::asio::awaitable<std::string> create_tunnels(const CommandContext& ctx, Invocation& invocation);
boost::asio::awaitable<std::string> list_tunnels(const CommandContext& ctx, Invocation& invocation);
boost::asio::awaitable<std::string> close_tunnel(const CommandContext& ctx, Invocation& invocation);
boost::asio::awaitable<std::string> close_container_tunnels(const CommandContext& ctx, Invocation& invocation);

}  // namespace tidewharf::gui::commands::tunnel_wrappers
