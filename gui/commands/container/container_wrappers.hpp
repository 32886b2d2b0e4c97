#pragma once

// The wrappers of the container commands beside the lifecycle ones: the
// statistics and the engine figures, the processes, and the terminals.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::container_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer stats(const CommandContext& ctx, Invocation& inv);
Answer docker_info(const CommandContext& ctx, Invocation& inv);
Answer overview_stats(const CommandContext& ctx, Invocation& inv);
Answer all_containers_stats(const CommandContext& ctx, Invocation& inv);
Answer container_top(const CommandContext& ctx, Invocation& inv);
Answer open_terminal(const CommandContext& ctx, Invocation& inv);
Answer resize_terminal(const CommandContext& ctx, Invocation& inv);
Answer handle_terminal_event(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::container_wrappers
