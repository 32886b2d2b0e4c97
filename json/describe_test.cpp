/*
 * Pins the wording of value descriptions and read-failure messages as exact strings. The first
 * test sends each document through both value trees and the pull reader; the second builds
 * messages from parsed values and fixed arguments.
 */
#include "json/describe.hpp"

#include <gtest/gtest.h>

#include "json/pull_reader.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::json {
namespace {

// Each document's top-level value, described from the value tree and from
// the pull reader's token, which must agree.
TEST(JsonDescribe, ValuesAreNamedAsTypeErrorsShowThem) {
  // Negative zero is described as floating point because an integer would lose its sign. In the
  // long string the reader first decodes the JSON escapes, and the description then escapes the
  // control characters in its own form.
  const std::pair<std::string, std::string> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"5.0", "floating point `5.0`"},
      {"0.25", "floating point `0.25`"},
      {"1e21", "floating point `1e21`"},
      {"-0", "floating point `-0.0`"},
      {R"("x")", "string \"x\""},
      {R"("a\"b\\c\t\r\n\u0000\u001b\u007f\u0085é'")", R"(string "a\"b\\c\t\r\n\0\u{1b}\u{7f}\u{85}é'")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, description] : cases) {
    EXPECT_EQ(describe(parse(text)), description) << text;
    EXPECT_EQ(describe(parse_ordered(text)), description) << text;
    // Reading uses up the input, so each document gets a reader of its own.
    PullReader r(text);
    EXPECT_EQ(describe(r.read_token()), description) << text;
  }
}

TEST(JsonDescribe, MessagesOfFailedReads) {
  EXPECT_EQ(invalid_type(describe(parse("\"x\"")), "u16"), "invalid type: string \"x\", expected u16");
  EXPECT_EQ(invalid_value(describe(parse("70000")), "u16"), "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(invalid_length(1, "fewer elements in array"), "invalid length 1, expected fewer elements in array");
  EXPECT_EQ(missing_field("name"), "missing field `name`");
  EXPECT_EQ(duplicate_field("x"), "duplicate field `x`");
  // Called directly because a lone FF byte is not valid UTF-8 and parse() would refuse it inside a
  // string.
  EXPECT_EQ(quoted_text(std::string("\xff", 1)), "\"\\u{fffd}\"");
}

}  // namespace
}  // namespace tidewharf::json
