/*
 * Declares coroutines of one shape, each taking the command context and the invocation and
 * yielding the answer as text. Both parameters are references, so the two objects must outlive the
 * awaited coroutine. A body starts only once its awaitable is awaited or spawned; calling the
 * function alone does nothing.
 */
#pragma once

// The wrappers of the log, statistics, system data and process commands.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::wrappers {

boost::asio::awaitable<std::string> handle_logs(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> load_more_logs(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> handle_export_logs(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> stats(const CommandContext& ctx, Invocation& inv);
// Does not read the invocation, like overview_stats, all_containers_stats and system_df; the
// parameter keeps the signatures alike.
boost::asio::awaitable<std::string> docker_info(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> overview_stats(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> all_containers_stats(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> system_df(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> system_prune(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> container_top(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::wrappers
