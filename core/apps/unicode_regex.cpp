/*
 * Rewrites a pattern's \s and \b in one left-to-right pass and hands the result to RE2, throwing
 * std::logic_error if RE2 refuses it.
 */
#include "core/apps/unicode_regex.hpp"

#include <stdexcept>

namespace tidewharf::core::apps {

namespace {

// The members of the Unicode White_Space class, for use inside brackets.
constexpr std::string_view white_space =
    R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
// Unlike \b, this group consumes the character it finds, so a match can be one character longer
// than the word; only at the end of the text does it take nothing.
constexpr std::string_view after_word = R"((?:\z|[^\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]))";

}  // namespace

std::string widen_unicode_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 64);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (next == 's') {
        // Inside brackets the members join the class already open.
        if (!in_class) out += '[';
        out += white_space;
        if (!in_class) out += ']';
        ++i;
        continue;
      }
      if (next == 'b') {
        out += after_word;
        ++i;
        continue;
      }
      // Any other escape is copied as a pair, so the s in \\s (an escaped backslash, then s) is
      // not widened and \[ does not open a class.
      out += pattern[i];
      out += next;
      ++i;
      continue;
    }
    // A ] directly after [ or [^ is a literal member, so it leaves in_class set.
    if (pattern[i] == '[' && !in_class) in_class = true;
    else if (pattern[i] == ']' && in_class && out.back() != '[' && !out.ends_with("[^")) in_class = false;
    out += pattern[i];
  }
  return out;
}

std::unique_ptr<re2::RE2> compile_unicode_pattern(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(widen_unicode_classes(pattern), options);
  if (!re->ok()) throw std::logic_error("pattern does not compile: " + re->error());
  return re;
}

}  // namespace tidewharf::core::apps
