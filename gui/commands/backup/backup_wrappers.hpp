/*
 * Declares the backup coroutines whose addresses the command table stores, so each must keep the
 * shared signature; both parameters are references, so the context and the invocation must outlive
 * the awaited call, and nothing runs until the result is awaited.
 */
#pragma once

// The wrappers of the backup commands.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::wrappers {

boost::asio::awaitable<std::string> backup_container(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> restore_container(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> inspect_backup_targets(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> preview_backup(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> probe_bind_mount_target(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> estimate_bind_mount_size(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::wrappers
