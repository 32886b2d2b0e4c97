#pragma once

#include <memory>

#include "platform/logging.hpp"

namespace tidewharf::gui::commands::forward_commands {

// The log target of the engine connection and disconnect commands.
inline std::shared_ptr<spdlog::logger> forward_log() {
  return platform::module_logger("tidewharf_lib::commands::forward");
}

}  // namespace tidewharf::gui::commands::forward_commands
