#pragma once

// The logger of the tunnel module.

#include "platform/logging.hpp"

namespace tidewharf::core::tunnel {

inline auto tunnel_log() { return platform::module_logger("tidewharf_core::tunnel"); }

}  // namespace tidewharf::core::tunnel
