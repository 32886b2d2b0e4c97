#include "platform/unicode_lower.hpp"

#include <gtest/gtest.h>

namespace tidewharf::platform {
namespace {

TEST(UnicodeCase, FullMappingsBothWays) {
  struct Case {
    std::string text, upper, lower;
  };
  const Case cases[] = {
      {"MeDiUm", "MEDIUM", "medium"},
      {"h\u0131gh", "HIGH", "h\u0131gh"},         // a dotless i upper-cases to I
      {"stra\u00dfe", "STRASSE", "stra\u00dfe"},  // one letter becomes two
      {"\u0130", "\u0130", "i\u0307"},            // a dotted capital I lower-cases to two
      {"", "", ""},
      {"a\xff", "A\uFFFD", "a\uFFFD"},            // ill-formed bytes replaced
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_upper(c.text), c.upper) << c.text;
    EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
  }
}

}  // namespace
}  // namespace tidewharf::platform
