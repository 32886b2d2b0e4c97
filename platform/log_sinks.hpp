#pragma once

// For a program with log targets of its own (the desktop program): every
// module logger, present and future, writes to exactly these sinks.

#include <vector>

#include <spdlog/common.h>

namespace tidewharf::platform {

void set_log_sinks(std::vector<spdlog::sink_ptr> chosen);

}  // namespace tidewharf::platform
