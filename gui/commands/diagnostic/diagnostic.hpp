#pragma once

// The diagnostics bundle's front-end commands: start a bundle run whose
// progress goes to a channel, the current connection's host id, and the
// folder offered for saving a bundle.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands {

// The user's Downloads folder, else $HOME/Downloads, else the temporary
// folder. Nothing is created.
std::filesystem::path default_downloads_dir(const shell::AppHandle& app);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::diagnostic_wrappers {

using Answer = boost::asio::awaitable<std::string>;

// Answers null once the run is registered under ("diagnostic", hostId).
Answer create_diagnostic_bundle(const CommandContext& ctx, Invocation& inv);
Answer get_current_host_id(const CommandContext& ctx, Invocation& inv);
// Synchronous.
std::string default_diagnostic_save_dir(const CommandContext& ctx, const Invocation& inv);

}  // namespace tidewharf::gui::commands::diagnostic_wrappers
