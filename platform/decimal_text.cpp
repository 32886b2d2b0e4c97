/*
 * Reads an unsigned 64-bit decimal strictly, stopping at the first character or digit that rules
 * the text out.
 */
#include "platform/decimal_text.hpp"

#include <limits>

namespace tidewharf::platform {

std::optional<std::uint64_t> parse_plus_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned arithmetic would wrap silently: after
    // 1844674407370955161 a 5 still fits, a 6 does not.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace tidewharf::platform
