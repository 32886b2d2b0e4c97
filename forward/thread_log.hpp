#pragma once

// The logger of the forward threads. It is kept for the life of the
// process: a forward's thread may still be ending (and logging) while the
// program exits, after the registry module_logger looks loggers up in is
// gone.

#include <memory>

namespace spdlog {
class logger;
}

namespace tidewharf::forward {

const std::shared_ptr<spdlog::logger>& forward_thread_log();

}  // namespace tidewharf::forward
