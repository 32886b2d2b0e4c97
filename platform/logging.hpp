#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tidewharf::platform {

// Rotating log files stop at this size before the next file is started.
inline constexpr std::size_t kLogFileMaxBytes = 1'000'000;

// The logger of one module, named by its module path ("core.engine",
// "daemon.runtime"); created on first use and writing to every sink installed
// by init_logging.
std::shared_ptr<spdlog::logger> module_logger(const std::string& name);

// Sends every module logger to standard error and, when a path is given, to a
// rotating file capped at kLogFileMaxBytes (keeping `files` old files).
void init_logging(const std::optional<std::filesystem::path>& file, std::size_t files = 3);

// Writes out what every module logger's sinks still hold, and the standard
// streams: for an exit that runs no destructor.
void flush_logs();

}  // namespace tidewharf::platform
