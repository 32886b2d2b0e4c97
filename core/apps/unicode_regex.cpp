#include "core/apps/unicode_regex.hpp"

#include <stdexcept>

namespace tidewharf::core::apps {

namespace {

constexpr std::string_view white_space =
    R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";
constexpr std::string_view after_word = R"((?:\z|[^\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]))";

}  // namespace

std::string widen_unicode_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (next == 's') {
        out += white_space;
        ++i;
        continue;
      }
      if (next == 'b') {
        out += after_word;
        ++i;
        continue;
      }
      out += pattern[i];
      out += next;
      ++i;
      continue;
    }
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
