#pragma once

// The wrappers of the engine commands that check endpoints and hosts, and
// of the current engine's disk usage and prune.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::engine_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer validate_socket_path(const CommandContext& ctx, Invocation& inv);
Answer validate_tcp_address(const CommandContext& ctx, Invocation& inv);
Answer probe_runtime_socket(const CommandContext& ctx, Invocation& inv);
Answer probe_runtime_tcp(const CommandContext& ctx, Invocation& inv);
Answer ping_host(const CommandContext& ctx, Invocation& inv);
Answer system_df(const CommandContext& ctx, Invocation& inv);
Answer system_prune(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::engine_wrappers
