#pragma once

#include <string>
#include <string_view>

namespace tidewharf::core::apps {

bool is_valid_utf8(std::string_view bytes);
// Every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tidewharf::core::apps
