#include "platform/replace_all.hpp"

#include <gtest/gtest.h>

namespace tidewharf::platform {
namespace {

TEST(ReplaceAll, ReplacesEachOccurrenceOnceAndNeverInsideWhatItInserted) {
  struct Case {
    std::string_view text, from, to, want;
  };
  const Case cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"", "x", "y", ""},
      {"abc", "", "y", "abc"},
      {"aaa", "aa", "b", "ba"},
      // The replacement holds what is searched for: each original occurrence
      // is replaced once, and the search resumes after the inserted text.
      {"/ec and /ec", "ec", "{{secret_ref}}", "/{{secret_ref}} and /{{secret_ref}}"},
      {"e", "e", "{{secret_ref}}", "{{secret_ref}}"},
      {"{{secret_ref}}", "{{secret_ref}}", "{{secret_ref}}{{secret_ref}}", "{{secret_ref}}{{secret_ref}}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_all(c.text, c.from, c.to), c.want) << c.text << " / " << c.from;
  }
}

}  // namespace
}  // namespace tidewharf::platform
