#pragma once

// `set_log_level` {level}: the program's maximum log level from then on,
// until the next call or the end of the run (it is not stored). Answers
// null, always.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <spdlog/common.h>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands {

// "trace", "debug", "info", "warn" and "error" in any case (Unicode lower
// case, so "DEBUG" and "Debug" are "debug"); every other text, "off" and
// "warning" among them, is info.
spdlog::level::level_enum log_level_named(std::string_view name);

namespace log_level_wrappers {
boost::asio::awaitable<std::string> set_log_level(const CommandContext& ctx, Invocation& inv);
}  // namespace log_level_wrappers

}  // namespace tidewharf::gui::commands
