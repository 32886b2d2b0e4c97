/*
 * Checks which paths an ignore pattern leaves out, through a table of pattern text, entry path,
 * entry kind and expected verdict. Each row builds its own matcher with from_text and asks
 * excludes once, so rows share no state and can be added in any order.
 */
#include "core/image/ignore_matcher.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::image {
namespace {

TEST(IgnoreMatcher, PatternsWithASlashAreAnchoredAtTheRoot) {
  struct Case {
    const char* patterns;
    const char* path;
    bool is_dir;
    bool excluded;
  };
  const Case cases[] = {
      {"sub/*.log", "sub/a.log", false, true},
      {"sub/*.log", "other/sub/a.log", false, false},
      {"sub/*.log", "sub/deeper/a.log", false, false},  // "*" stays within one folder
      {"sub/*.log", "a.log", false, false},
      {"/build", "build", true, true},
      {"/build", "sub/build", true, false},
      {"build", "sub/build", true, true},  // no slash: a name at any depth
      {"build/", "build", false, false},
      {"sub/cache/", "sub/cache", true, true},
      {"sub/cache/", "other/sub/cache", true, false},
      {"*/a.log", "sub/a.log", false, true},
      {"*/a.log", "a.log", false, false},
      {"**/sub/*.log", "sub/a.log", false, true},
      {"**/sub/*.log", "other/deep/sub/a.log", false, true},
      {"other/**/a.log", "other/a.log", false, true},
      {"other/**/a.log", "other/x/y/a.log", false, true},
      {"other/**/a.log", "sub/other/a.log", false, false},
      {"sub/**", "sub/x/y", false, true},
      {"sub/**", "sub", true, false},
      {"sub//a.log", "sub/a.log", false, true},
      {"sub/*.log\n!sub/keep.log", "sub/keep.log", false, false},
      {"sub/*.log\n!sub/keep.log", "sub/b.log", false, true},
      {"!sub/keep.log\nsub/*.log", "sub/keep.log", false, true},  // the last match decides
  };
  for (const auto& c : cases) {
    const IgnoreMatcher matcher = IgnoreMatcher::from_text(c.patterns);
    EXPECT_EQ(matcher.excludes(c.path, c.is_dir), c.excluded) << c.patterns << " | " << c.path;
  }
}

}  // namespace
}  // namespace tidewharf::core::image
