/*
 * Trims and splits UTF-8 text at Unicode white space by comparing bytes directly, without
 * decoding. Both functions rely on one matcher that gives the byte length of a space, or 0 for
 * anything else, including a sequence cut off by the end of the text.
 */
#include "platform/unicode_space.hpp"

namespace tidewharf::platform {

namespace {

// The length of the Unicode white space character at `at`, or 0.
std::size_t space_at(std::string_view s, std::size_t at) {
  const auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = u(at);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && at + 1 < s.size() && (u(at + 1) == 0x85 || u(at + 1) == 0xa0)) return 2;
  if (at + 2 >= s.size()) return 0;
  if (c == 0xe1 && u(at + 1) == 0x9a && u(at + 2) == 0x80) return 3;  // U+1680
  // The test up to 0x8a also lets through bytes below 0x80, which the return below turns down.
  if (c == 0xe2 && u(at + 1) == 0x80 && (u(at + 2) <= 0x8a || u(at + 2) == 0xa8 || u(at + 2) == 0xa9 || u(at + 2) == 0xaf)) {
    return u(at + 2) >= 0x80 ? 3 : 0;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xe2 && u(at + 1) == 0x81 && u(at + 2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && u(at + 1) == 0x80 && u(at + 2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::string trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Find the start of the last character and test it.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    // The match must reach exactly to the end. For "a" followed by C2 A0, end is 3 and start steps
    // back to 1; the length 2 equals 3 - 1, so end becomes 1.
    if (space_at(s, start) != end - start) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

// The pieces are views into the caller's text, which must outlive them.
std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t n = space_at(s, at);
    if (n == 0) {
      // Stepping by single bytes is enough: no continuation byte can begin a match.
      ++at;
      continue;
    }
    if (at > start) pieces.push_back(s.substr(start, at - start));
    at += n;
    start = at;
  }
  if (at > start) pieces.push_back(s.substr(start, at - start));
  return pieces;
}

}  // namespace tidewharf::platform
