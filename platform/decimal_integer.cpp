#include "platform/decimal_integer.hpp"

#include <limits>

namespace tidewharf::platform {
namespace {

constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Accumulates the digits of `digits` (no sign) up to `limit`; on overflow the
// digits are still checked, so "99x" reports the bad digit, not the size.
std::string magnitude(std::string_view digits, std::uint64_t limit, std::uint64_t& out, bool& overflow) {
  if (digits.empty()) return std::string(kInvalidDigit);
  std::uint64_t value = 0;
  overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::string(kInvalidDigit);
    auto d = static_cast<std::uint64_t>(c - '0');
    if (!overflow && (value > (limit - d) / 10)) overflow = true;
    if (!overflow) value = value * 10 + d;
  }
  out = value;
  return {};
}

}  // namespace

std::string parse_unsigned(std::string_view text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty()) return std::string(kEmpty);
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  bool overflow = false;
  if (auto err = magnitude(text, max, value, overflow); !err.empty()) return err;
  if (overflow) return std::string(kTooLarge);
  out = value;
  return {};
}

std::string parse_signed(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  if (text.empty()) return std::string(kEmpty);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The magnitude limit of a negative value is one more than that of a
  // positive one (two's complement).
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  std::uint64_t value = 0;
  bool overflow = false;
  if (auto err = magnitude(text, limit, value, overflow); !err.empty()) return err;
  if (overflow) return std::string(negative ? kTooSmall : kTooLarge);
  if (negative) {
    out = value == 0 ? 0 : -static_cast<std::int64_t>(value - 1) - 1;
  } else {
    out = static_cast<std::int64_t>(value);
  }
  return {};
}

}  // namespace tidewharf::platform
