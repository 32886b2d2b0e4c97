#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::platform {

// The text with Unicode white space (the White_Space property: ASCII
// blanks, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) removed at both ends.
std::string trim_unicode_space(std::string_view text);

// The pieces of the text between runs of that white space; none empty.
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace tidewharf::platform
