#pragma once

#include <string_view>

namespace tidewharf::platform {

// Whether a text can travel as an HTTP header value between our programs
// unchanged: every byte a horizontal tab or in 0x20..0x7E. Anything else
// (control characters, DEL, the bytes of non-ASCII UTF-8) is refused by the
// receiving side, so the sender refuses it too.
bool is_header_text(std::string_view value);

// The rule above in words, for error messages that must not echo the value.
inline constexpr std::string_view kHeaderTextRule = "only tab and the characters 0x20 to 0x7E are allowed";

}  // namespace tidewharf::platform
