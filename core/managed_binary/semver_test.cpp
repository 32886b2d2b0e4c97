/*
 * Pins down which texts `parse_semver` accepts and how the parsed versions rank. The accepted and
 * refused lists sit close to the limits of the form, and the ordering test walks one ascending
 * chain.
 */
#include "core/managed_binary/semver.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::managed_binary {
namespace {

TEST(SemVer, StrictFormOnly) {
  // The largest 64-bit number still parses, and the refused list below holds the next one up.
  // Leading zeros pass in build metadata ("07", "001") but not in a pre-release ("01").
  for (const char* good : {"5.0.0", "5.0.10", "18446744073709551615.0.0", "1.2.3-rc.1", "1.2.3-0.a-b", "1.2.3+build.07",
                           "1.2.3-alpha+001"}) {
    EXPECT_TRUE(parse_semver(good)) << good;
  }
  for (const char* bad : {"", "5", "5.0", "5.0.0.0", "05.0.0", "5.00.0", "v5.0.0", "5.0.0-", "5.0.0-01", "5.0.0+",
                          "5.0.0-a..b", "5.0.0-é", "18446744073709551616.0.0", " 5.0.0", "5.0.0 ", "dev-build"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  const SemVer v = *parse_semver("5.6.0-rc.1+sha.5114f85");
  EXPECT_EQ(v.major, 5u);
  EXPECT_EQ(v.minor, 6u);
  EXPECT_EQ(v.pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"sha", "5114f85"}));
}

// Only neighbours are compared, so a new entry must go at its exact place in the chain. "beta.2"
// before "beta.11" fails if numbers are compared as text.
TEST(SemVer, FullOrdering) {
  // Each is below the next.
  const char* ascending[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.0+build.1",    "1.0.0+build.2", "1.0.0+build.10",   "4.99.99",
                             "5.0.0",            "5.0.10",        "5.8.0-rc.1",       "5.8.0",
                             "5.9.9",            "5.10.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(*parse_semver(ascending[i]), *parse_semver(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*parse_semver("5.7.4"), *parse_semver("5.7.4"));
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
