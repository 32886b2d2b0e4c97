#pragma once

// The desktop program's log line: "[YYYY-MM-DD][HH:MM:SS][LEVEL][target]
// message", local time, the level in capitals (ERROR, WARN, INFO, DEBUG,
// TRACE) and the module path as target. The level is the part a colour
// sink colours.

#include <memory>

#include <spdlog/formatter.h>

namespace tidewharf::gui::lifecycle {

std::unique_ptr<spdlog::formatter> gui_log_formatter();

}  // namespace tidewharf::gui::lifecycle
