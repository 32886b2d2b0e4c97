#pragma once

// The wrappers of the commands this build has: each reads its arguments
// from the invocation, runs the command and gives back the result's JSON
// text.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer stop_stream(const CommandContext& ctx, Invocation& inv);
Answer validate_socket_path(const CommandContext& ctx, Invocation& inv);
Answer validate_tcp_address(const CommandContext& ctx, Invocation& inv);
Answer probe_runtime_socket(const CommandContext& ctx, Invocation& inv);
Answer probe_runtime_tcp(const CommandContext& ctx, Invocation& inv);
Answer ping_host(const CommandContext& ctx, Invocation& inv);
Answer open_terminal(const CommandContext& ctx, Invocation& inv);
Answer resize_terminal(const CommandContext& ctx, Invocation& inv);
Answer handle_terminal_event(const CommandContext& ctx, Invocation& inv);
Answer check_image_upgrade(const CommandContext& ctx, Invocation& inv);
Answer fleet_round_stream(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::wrappers
