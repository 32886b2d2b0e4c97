#pragma once

// The log targets of the program's start-up and end.

#include <memory>

#include "platform/logging.hpp"

namespace tidewharf::gui::lifecycle {

inline std::shared_ptr<spdlog::logger> lifecycle_lib_log() { return platform::module_logger("tidewharf_lib"); }
inline std::shared_ptr<spdlog::logger> lifecycle_state_log() {
  return platform::module_logger("tidewharf_lib::state");
}

}  // namespace tidewharf::gui::lifecycle
