/*
 * Runs bearer_token_matches over one exact header value and a set of near misses.
 */
#include "core/rpc/router_token.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tidewharf::core::rpc {
namespace {

TEST(BearerToken, MatchesOnlyTheExactSchemeAndToken) {
  struct Case {
    std::optional<std::string> header;
    bool matches;
  };
  // The 0x7F row gives its length, 14: the 13 bytes of "Bearer s3cret" and the extra one.
  const Case cases[] = {
      {"Bearer s3cret", true},
      {std::nullopt, false},
      {"", false},
      {"bearer s3cret", false},
      {"Bearer  s3cret", false},
      {"Bearer s3cret ", false},
      {"Bearer s3cre", false},
      {"Bearer s3creT", false},
      {"Basic s3cret", false},
      {std::string("Bearer s3cret\x7f", 14), false},
      {"Bearer s3cr\xc3\xa9t", false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> header;
    // A missing header stays std::nullopt, distinct from the empty value in the third row.
    if (c.header) header = *c.header;
    EXPECT_EQ(bearer_token_matches(header, "s3cret"), c.matches) << c.header.value_or("(none)");
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
