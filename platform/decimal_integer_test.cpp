/*
 * Runs tables of texts through the unsigned and signed parsers. Each row checks the returned
 * reason and also what is left in the output, which a refusal must not change.
 */
#include "platform/decimal_integer.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tidewharf::platform {
namespace {

struct UnsignedCase {
  const char* text;
  std::uint64_t max;
  std::uint64_t value;  // when accepted
  const char* error;    // empty: accepted
};

// The rows at a limit pin the overflow test. With max 65535, the last digit of "65535" passes
// since 6553 is not above (65535 - 5) / 10 = 6553, while that of "65536" fails since (65535 - 6) /
// 10 is 6552. The twenty nines followed by "x" overflow first, yet the bad digit is what gets
// reported.
TEST(DecimalInteger, UnsignedTexts) {
  const std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
  const UnsignedCase cases[] = {
      {"0", 65535, 0, ""},
      {"65535", 65535, 65535, ""},
      {"+5", u64, 5, ""},
      {"007", 65535, 7, ""},
      {"18446744073709551615", u64, u64, ""},
      {"65536", 65535, 0, "number too large to fit in target type"},
      {"18446744073709551616", u64, 0, "number too large to fit in target type"},
      {"4294967296", 4294967295u, 0, "number too large to fit in target type"},
      {"-1", u64, 0, "invalid digit found in string"},
      {"-0", u64, 0, "invalid digit found in string"},
      {"0x10", u64, 0, "invalid digit found in string"},
      {"1.5", u64, 0, "invalid digit found in string"},
      {"512m", u64, 0, "invalid digit found in string"},
      {" 1", u64, 0, "invalid digit found in string"},
      {"+", u64, 0, "invalid digit found in string"},
      {"++1", u64, 0, "invalid digit found in string"},
      {"99999999999999999999x", u64, 0, "invalid digit found in string"},
      {"", u64, 0, "cannot parse integer from empty string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 12345, so a refused parse that wrote to the output would show.
    std::uint64_t out = 12345;
    EXPECT_EQ(parse_unsigned(c.text, c.max, out), c.error);
    EXPECT_EQ(out, *c.error ? 12345u : c.value);
  }
}

struct SignedCase {
  const char* text;
  std::int64_t value;
  const char* error;
};

// The lowest value has a magnitude of 9223372036854775808, one more than the type can hold as a
// positive number, so its row covers the negation that must not overflow.
TEST(DecimalInteger, SignedTexts) {
  const auto min = std::numeric_limits<std::int64_t>::min();
  const auto max = std::numeric_limits<std::int64_t>::max();
  const SignedCase cases[] = {
      {"10", 10, ""},
      {"+10", 10, ""},
      {"-1", -1, ""},
      {"-0", 0, ""},
      {"9223372036854775807", max, ""},
      {"-9223372036854775808", min, ""},
      {"9223372036854775808", 0, "number too large to fit in target type"},
      {"-9223372036854775809", 0, "number too small to fit in target type"},
      {"-", 0, "invalid digit found in string"},
      {"ten", 0, "invalid digit found in string"},
      {"1e3", 0, "invalid digit found in string"},
      {"", 0, "cannot parse integer from empty string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t out = 12345;
    EXPECT_EQ(parse_signed(c.text, min, max, out), c.error);
    EXPECT_EQ(out, *c.error ? 12345 : c.value);
  }
}

}  // namespace
}  // namespace tidewharf::platform
