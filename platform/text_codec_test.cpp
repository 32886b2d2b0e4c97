/*
 * Runs tables of base64 and UTF-8 samples, good and broken, through the decoders and compares both
 * the results and the reported errors.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "platform/base64.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::platform {
namespace {

// The spare bits of the last symbol must be zero. In "aGk=" three symbols carry 18 bits for 16
// bits of data; k is 36 (100100) and leaves 00 over, while l is 37 (100101) and leaves 01, so
// "aGl=" is refused.
TEST(TextCodec, Base64DecodesOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
    const char* error;
  } cases[] = {
      {"", "", ""},
      {"aGk=", "hi", ""},
      {"aGVsbG8=", "hello", ""},
      {"c2VjcmV0", "secret", ""},
      {"aGk", std::nullopt, "invalid length"},
      {"aG!=", std::nullopt, "invalid symbol at offset 2"},
      {"a===", std::nullopt, "invalid symbol at offset 1"},
      {"aGl=", std::nullopt, "invalid last symbol at offset 2"},  // spare bits set
      {"aHVudGVyMg==", "hunter2", ""},
      {"+/8=", "\xfb\xff", ""},
      {"aHVu-GVy", std::nullopt, "invalid symbol at offset 4"},
      {"aHVudGVyMh==", std::nullopt, "invalid last symbol at offset 9"},
      {"aH=udGVy", std::nullopt, "invalid symbol at offset 2"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(decode_base64(c.text, &error), c.decoded) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(TextCodec, Utf8Checks) {
  EXPECT_TRUE(valid_utf8("plain and \xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xB3"));
  // In order: a sequence cut short, an overlong form, a surrogate, a value above U+10FFFF, and a
  // byte that UTF-8 never uses.
  for (std::string_view bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xFF"}) {
    EXPECT_FALSE(valid_utf8(bad));
  }
  EXPECT_EQ(invalid_utf8_at("ab\xFF"), 2u);
  // Each maximal ill-formed part becomes one replacement; the well-formed
  // text around it, multi-byte sequences included, is kept as it is.
  const std::pair<std::string_view, std::string_view> lossy[] = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC\xEF\xBF\xBD"},
      {"x\xE2\x82\nend", "x\xEF\xBF\xBD\nend"},
      {"\xC0\xAF!", "\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"\xF0\x9F\x90\xB3\xFF\xFE", "\xF0\x9F\x90\xB3\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  // E2 82 before a newline is one broken prefix and gives one replacement; neither C0 nor AF can
  // begin a sequence, so that pair gives two.
  for (const auto& [in, out] : lossy) EXPECT_EQ(utf8_lossy(in), out) << in;
}

}  // namespace
}  // namespace tidewharf::platform
