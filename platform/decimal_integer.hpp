#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidewharf::platform {

// Plain decimal integers: digits with an optional leading "+" (and "-" for
// signed values). Nothing else is accepted: no hex, no spaces, no units, no
// fractions. Each returns the empty text on success or the reason for refusal
// ("invalid digit found in string", "number too large to fit in target type",
// ...), and leaves `out` untouched on refusal.
std::string parse_unsigned(std::string_view text, std::uint64_t max, std::uint64_t& out);
std::string parse_signed(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out);

}  // namespace tidewharf::platform
