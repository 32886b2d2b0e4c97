#pragma once

#include <string>
#include <string_view>

namespace tidewharf::platform {

// The text in Unicode lower case (the full lower-case mapping of the root
// locale, by ICU), for case-insensitive search. Ill-formed UTF-8 sequences
// become U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace tidewharf::platform
