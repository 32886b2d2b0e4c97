/*
 * Maps text to upper or lower case through one shared routine. Pure ASCII is changed byte by byte
 * without ICU; other text is repaired to valid UTF-8, widened to UTF-16, mapped, and turned back
 * into UTF-8. Each of those three ICU steps goes through one helper that sizes the buffer and
 * turns an ICU failure into an exception.
 */
#include "platform/unicode_lower.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <stdexcept>
#include <vector>

#include "platform/utf8.hpp"

namespace tidewharf::platform {

namespace {

// Runs one ICU conversion into a buffer that grows once when too small.
template <class Char, class Convert>
std::vector<Char> icu_convert(std::size_t guess, Convert convert) {
  std::vector<Char> out(guess + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = convert(out.data(), static_cast<int32_t>(out.size()), &status);
  // On overflow ICU still returns the full length needed, so the second call fits.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length) + 1, Char{});
    // ICU functions return at once when handed a failed status, so it must be cleared before the
    // retry.
    status = U_ZERO_ERROR;
    length = convert(out.data(), static_cast<int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) throw std::runtime_error(std::string("unicode case mapping: ") + u_errorName(status));
  // Drops the terminator and any unused room.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The full case mapping of the root locale, one way or the other; ASCII
// text takes the short way.
std::string unicode_case(std::string_view text, bool upper) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // ICU's UTF-8 conversion fails on ill-formed input, so broken bytes are replaced first.
  const std::string valid = utf8_lossy(text);
  const auto wide = icu_convert<UChar>(valid.size(), [&](UChar* dst, int32_t cap, UErrorCode* st) {
    int32_t length = 0;
    u_strFromUTF8(dst, cap, &length, valid.data(), static_cast<int32_t>(valid.size()), st);
    return length;
  });
  // Upper case can triple the length, as U+0390 does. Lower case seldom grows; two U+0130 need
  // four units, overflow the buffer of three and take the retry.
  const auto mapped = icu_convert<UChar>(wide.size() * (upper ? 3 : 1), [&](UChar* dst, int32_t cap, UErrorCode* st) {
    return upper ? u_strToUpper(dst, cap, wide.data(), static_cast<int32_t>(wide.size()), "", st)
                 : u_strToLower(dst, cap, wide.data(), static_cast<int32_t>(wide.size()), "", st);
  });
  // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
  // units, so this guess suffices.
  const auto bytes = icu_convert<char>(mapped.size() * 3, [&](char* dst, int32_t cap, UErrorCode* st) {
    int32_t length = 0;
    u_strToUTF8(dst, cap, &length, mapped.data(), static_cast<int32_t>(mapped.size()), st);
    return length;
  });
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string unicode_lower(std::string_view text) { return unicode_case(text, false); }

std::string unicode_upper(std::string_view text) { return unicode_case(text, true); }

}  // namespace tidewharf::platform
