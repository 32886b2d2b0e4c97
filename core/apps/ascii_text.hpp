#pragma once

#include <string>
#include <string_view>

namespace tidewharf::core::apps {

// A to Z made a to z; every other byte kept.
std::string lower_ascii(std::string_view text);
// Without ASCII white space at either end.
std::string_view trim_ascii(std::string_view text);

}  // namespace tidewharf::core::apps
