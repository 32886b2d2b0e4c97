/*
 * Encodes byte by byte with explicit ASCII ranges, so the result does not depend on the locale.
 */
#include "platform/form_encoding.hpp"

namespace tidewharf::platform {

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that the shift below yields 0 to 15 for bytes from 0x80 up: 0xC3 becomes "%C3".
  for (const unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace tidewharf::platform
