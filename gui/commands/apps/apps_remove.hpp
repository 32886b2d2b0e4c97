#pragma once

// Removing an installed app: a failed deployment discarded (its project
// taken down as far as it goes, the row deleted), or an app uninstalled
// (its project down, the chosen volumes it owns removed, the row deleted;
// or only the row forgotten).

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/apps/apps_records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"
#include "ipc_types/apps.hpp"

namespace tidewharf::gui::commands {

// Whether a failed compose down only says that nothing of the project was
// there.
bool is_not_found_error(const std::string& display_text);

// Throw CommandError.
boost::asio::awaitable<void> discard_failed_app(const CommandContext& ctx, std::string app_id);
boost::asio::awaitable<UninstallAppResult> uninstall_app(const CommandContext& ctx, ipc::UninstallAppInput input);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_wrappers {

boost::asio::awaitable<std::string> discard_failed_app(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> uninstall_app(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::apps_wrappers
