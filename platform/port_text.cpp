/*
 * Reads digits strictly, so blanks, signs after the first and an empty text give none.
 */
#include "platform/port_text.hpp"

namespace tidewharf::platform {

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value stays below 655360 and cannot overflow, however long the
    // text.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace tidewharf::platform
