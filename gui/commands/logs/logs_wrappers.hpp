#pragma once

// The wrappers of the container log commands: the followed log, the older
// lines and the export.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::logs_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer handle_logs(const CommandContext& ctx, Invocation& inv);
Answer load_more_logs(const CommandContext& ctx, Invocation& inv);
Answer handle_export_logs(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::logs_wrappers
