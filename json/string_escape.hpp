#pragma once

// How the text writer escapes one byte of a string, shared by the writer
// and by the texts made when compiling (json/declared_text.hpp).

#include <array>

namespace tidewharf::json::detail {

inline constexpr char hex_digits[] = "0123456789abcdef";

// The escape of each byte below 0x80: 0 none, 'u' as \u00xx, else the short
// escape letter.
inline constexpr auto string_escapes = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

// Gives `push` the escape of byte `c` and answers true, or answers false
// when the byte is written as it is.
template <class Push>
constexpr bool push_escape(unsigned char c, Push&& push) {
  if (c >= 0x80 || string_escapes[c] == 0) return false;
  push('\\');
  if (string_escapes[c] == 'u') {
    push('u');
    push('0');
    push('0');
    push(hex_digits[c >> 4]);
    push(hex_digits[c & 0xF]);
  } else {
    push(string_escapes[c]);
  }
  return true;
}

}  // namespace tidewharf::json::detail
