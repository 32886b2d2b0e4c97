#pragma once

#include <string>
#include <string_view>

namespace tidewharf::platform {

// The text in Unicode lower case (the full lower-case mapping of the root
// locale, by ICU), for case-insensitive search. Ill-formed UTF-8 sequences
// become U+FFFD first.
std::string unicode_lower(std::string_view text);

// The text in Unicode upper case (the full upper-case mapping of the root
// locale, so "ß" becomes "SS" and a dotless "ı" an "I"), for comparing
// words whatever their case. Ill-formed UTF-8 becomes U+FFFD first.
std::string unicode_upper(std::string_view text);

}  // namespace tidewharf::platform
