/*
 * Byte-wise ASCII helpers that ignore the locale and leave the bytes of UTF-8 sequences alone.
 */
#include "core/apps/ascii_text.hpp"

namespace tidewharf::core::apps {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  // Text of nothing but white space gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace tidewharf::core::apps
