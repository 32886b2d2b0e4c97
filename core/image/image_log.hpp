#pragma once

// The logger of the image calls.

#include "platform/logging.hpp"

namespace tidewharf::core::image {

inline auto image_log() { return platform::module_logger("tidewharf_core::image"); }

}  // namespace tidewharf::core::image
