#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::platform {

// Where the first byte sequence that is not well-formed UTF-8 begins, or
// none when the whole text is valid.
std::optional<std::size_t> invalid_utf8_at(std::string_view bytes);

inline bool valid_utf8(std::string_view bytes) { return !invalid_utf8_at(bytes).has_value(); }

// Appends the code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The bytes as UTF-8 text, each ill-formed sequence becoming U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tidewharf::platform
