#pragma once

// RE2 reads \s and \b as ASCII classes; the catalogue's patterns mean the
// Unicode ones. These helpers spell them out before compiling.

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace tidewharf::core::apps {

// The pattern with every \s made the Unicode White_Space class and every \b
// (always written after a word character here) made "end of text or a
// character that is not a Unicode word character".
std::string widen_unicode_classes(std::string_view pattern);

// Compiles a pattern written with Unicode \s and \b; the patterns are
// constants, so one that does not compile is a programming error.
std::unique_ptr<re2::RE2> compile_unicode_pattern(std::string_view pattern);

}  // namespace tidewharf::core::apps
