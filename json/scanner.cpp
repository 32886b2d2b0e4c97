/*
 * Reads JSON strings, numbers and the tails of literals by moving one cursor through a byte range
 * the scanner does not own. The three string readers share one loop, whose compile-time mode
 * decides whether content is decoded, only checked, or passed over. Numbers go through one lexer
 * that checks the form and gathers the integer digits; the parser then picks an integer or a
 * double. Failures throw with a line and column worked out from the cursor, so steps advance past
 * a bad byte, or count it, before they report it.
 */
#include "json/scanner.hpp"

#include "json/hex_digit.hpp"

#include "json/string_stops.hpp"

#include <charconv>
#include <cstring>
#include <limits>

namespace tidewharf::json::detail {
namespace {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence at p (0 when it is not one):
// no overlong forms, no surrogates, nothing above U+10FFFF.
int utf8_length(const char* p, const char* end) {
  const auto b0 = static_cast<unsigned char>(p[0]);
  const auto avail = end - p;
  // Tests the bound before reading, so a sequence cut off by the end counts as malformed and
  // nothing past end is touched.
  auto cont = [&](int i) { return i < avail && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(p[1]);
    // E0 followed by less than A0 would encode a value below U+0800, which two bytes can hold; ED
    // followed by more than 9F would land in the surrogates, from U+D800.
    if (b0 == 0xE0 && b1 < 0xA0) return 0;
    if (b0 == 0xED && b1 > 0x9F) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(p[1]);
    // F0 needs a second byte of at least 90 to reach U+10000, and F4 one of at most 8F to stay
    // within U+10FFFF.
    if (b0 == 0xF0 && b1 < 0x90) return 0;
    if (b0 == 0xF4 && b1 > 0x8F) return 0;
    return 4;
  }
  // Stray continuation bytes end here, as do C0 and C1, which could only begin overlong forms, and
  // F5 upwards.
  return 0;
}

// Does not check cp itself: unicode_escape passes no surrogates and at most 0x10FFFF. For example,
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The line and column are worked out only here, on failure, so the scanning loops need not count
// them. `at` must lie within the text, its end included.
void Scanner::fail_at(SyntaxCode code, const char* at) const {
  const Position pos = position_of(text(), static_cast<std::size_t>(at - begin_));
  throw Error::syntax(code, pos.line, pos.column);
}

void Scanner::expect_rest(std::string_view rest) {
  for (const char want : rest) {
    if (p_ == end_) error(SyntaxCode::EofWhileParsingValue);
    // The byte is taken before it is compared, so the error's place includes the wrong byte. Input
    // that stops early, such as "tru", gets the end-of-input code instead.
    const char got = *p_++;
    if (got != want) error(SyntaxCode::ExpectedSomeIdent);
  }
}

std::uint16_t Scanner::hex_escape() {
  if (end_ - p_ < 4) {
    // Moving to the end lets a caller that feeds input in pieces see from at_end() that the escape
    // was cut off, and try again with more bytes.
    p_ = end_;
    error(SyntaxCode::EofWhileParsingString);
  }
  int v = 0;
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p_[i]);
    // A bad digit is only noted, so the error is placed after all four characters whichever of
    // them was wrong.
    ok = ok && h >= 0;
    v = v * 16 + (h < 0 ? 0 : h);
  }
  p_ += 4;
  if (!ok) error(SyntaxCode::InvalidEscape);
  return static_cast<std::uint16_t>(v);
}

void Scanner::unicode_escape(std::string& out) {
  const std::uint32_t n1 = hex_escape();
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) error(SyntaxCode::LoneLeadingSurrogateInHexEscape);
  // Outside the surrogate range one escape is a whole code point; a high surrogate goes on to
  // require a second escape.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return;
  }
  for (const char want : {'\\', 'u'}) {
    if (p_ == end_) error(SyntaxCode::EofWhileParsingString);
    if (*p_++ != want) error(SyntaxCode::UnexpectedEndOfHexEscape);
  }
  const std::uint32_t n2 = hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) error(SyntaxCode::LoneLeadingSurrogateInHexEscape);
  append_utf8(out, 0x10000 + (((n1 - 0xD800) << 10) | (n2 - 0xDC00)));
}

template <Scanner::StringUse Use>
void Scanner::string_body(std::string& out) {
  constexpr bool keep = Use == StringUse::Keep;
  constexpr bool check = Use != StringUse::Skip;
  // In Keep mode, [run, p_) is the raw text not yet copied. It is flushed at an escape or the
  // closing quote, so plain and multi-byte stretches are appended in one piece.
  const char* run = p_;
  bool bad_utf8 = false;
  for (;;) {
    // The word skip may stop short of the exact stop byte, so the byte loop after it finishes the
    // search.
    p_ = skip_plain_words(p_, end_);
    while (p_ != end_ && !string_stops[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) error(SyntaxCode::EofWhileParsingString);
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      if constexpr (keep) out.append(run, p_);
      ++p_;
      // Malformed UTF-8 is reported only once the string has closed, so an error found later in
      // the string wins. A sequence cut off by the end of the input thus fails as end of input.
      if (bad_utf8) error(SyntaxCode::InvalidUnicodeCodePoint);
      return;
    }
    if (c >= 0x80) {
      if constexpr (check) {
        const int n = utf8_length(p_, end_);
        if (n == 0) {
          bad_utf8 = true;
          ++p_;
        } else {
          p_ += n;
        }
      } else {
        ++p_;
      }
      continue;
    }
    if (c == '\\') {
      if constexpr (keep) out.append(run, p_);
      ++p_;
      if (p_ == end_) error(SyntaxCode::EofWhileParsingString);
      const char e = *p_++;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u':
          if constexpr (keep) {
            unicode_escape(out);
          } else if constexpr (check) {
            // At most four bytes: kept in the string's own room.
            std::string decoded;
            unicode_escape(decoded);
          } else {
            // Only the four hex digits are checked here; surrogate halves are not matched up.
            hex_escape();
          }
          break;
        default:
          error(SyntaxCode::InvalidEscape);
      }
      if constexpr (keep) {
        if (plain != 0) out.push_back(plain);
      }
      run = p_;
      continue;
    }
    // Stepping over the byte first makes the error's place include it.
    ++p_;
    error(SyntaxCode::ControlCharacterWhileParsingString);
  }
}

void Scanner::parse_string(std::string& out) {
  out.clear();
  string_body<StringUse::Keep>(out);
}

void Scanner::check_string() {
  std::string none;
  string_body<StringUse::Check>(none);
}

void Scanner::skip_string() {
  std::string none;
  string_body<StringUse::Skip>(none);
}

// Needs at least one byte at p_, which is read unchecked. The significand holds the whole value
// only when is_float comes back false.
bool Scanner::lex_number(bool& negative, bool& is_float, std::uint64_t& significand) {
  negative = false;
  is_float = false;
  significand = 0;
  bool overflow = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  if (p_ == end_) error(SyntaxCode::EofWhileParsingValue);
  const char first = *p_++;
  if (first == '0') {
    // A leading zero must stand alone: "01" fails with the place counting the second digit, which
    // has not been read.
    if (p_ != end_ && is_digit(*p_)) peek_error(SyntaxCode::InvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    while (p_ != end_ && is_digit(*p_)) {
      const auto d = static_cast<std::uint64_t>(*p_ - '0');
      // Tests before multiplying, so nothing wraps. With 1844674407370955161 so far, a next digit
      // 5 still fits exactly and 6 overflows; the remaining digits are then read but not added.
      if (!overflow && significand > (limit - d) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + d;
      ++p_;
    }
  } else {
    error(SyntaxCode::InvalidNumber);
  }
  // An integer too large for 64 bits is still a valid number, and is read as a double.
  is_float = overflow;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) error(SyntaxCode::EofWhileParsingValue);
    if (!is_digit(*p_)) peek_error(SyntaxCode::InvalidNumber);
    while (p_ != end_ && is_digit(*p_)) ++p_;
    is_float = true;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) error(SyntaxCode::EofWhileParsingValue);
    if (!is_digit(*p_)) {
      ++p_;
      error(SyntaxCode::InvalidNumber);
    }
    while (p_ != end_ && is_digit(*p_)) ++p_;
    is_float = true;
  }
  return overflow;
}

void Scanner::skip_number() {
  bool negative, is_float;
  std::uint64_t significand;
  lex_number(negative, is_float, significand);
}

Number Scanner::parse_number() {
  const char* start = p_;
  bool negative, is_float;
  std::uint64_t significand;
  lex_number(negative, is_float, significand);
  if (!is_float) {
    if (!negative) return Number::of_unsigned(significand);
    // An integer has no negative zero, so "-0" becomes a double to keep its sign.
    if (significand == 0) return Number::of_float(-0.0);
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (significand < min_magnitude) return Number::of_signed(-static_cast<std::int64_t>(significand));
    // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    // Anything larger falls through to a double.
    if (significand == min_magnitude) return Number::of_signed(std::numeric_limits<std::int64_t>::min());
  }
  return Number::of_float(float_of(start, negative));
}

// The double of the number text [start, p_), which the lexer has checked.
double Scanner::float_of(const char* start, bool negative) {
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(start, p_, value, std::chars_format::general);
  if (ec == std::errc{} && ptr == p_) return value;
  // Out of range: too large is an error, too small is zero. The decimal
  // exponent of the leading digit tells which.
  const char* q = start + (negative ? 1 : 0);
  long magnitude = 0;
  // The count of integer digits, or minus the count of zeros right after "0.", gives the size
  // before the exponent: 123.4 gives 3 and 0.001 gives -2.
  if (*q != '0') {
    while (q != p_ && is_digit(*q)) {
      ++magnitude;
      ++q;
    }
  } else {
    ++q;
  }
  if (q != p_ && *q == '.') {
    ++q;
    if (magnitude == 0) {
      while (q != p_ && *q == '0') {
        --magnitude;
        ++q;
      }
    }
    while (q != p_ && is_digit(*q)) ++q;
  }
  long exponent = 0;
  if (q != p_ && (*q == 'e' || *q == 'E')) {
    ++q;
    bool exp_negative = false;
    if (*q == '+' || *q == '-') exp_negative = *q++ == '-';
    while (q != p_) {
      // Stops growing at nine digits, so a very long exponent cannot overflow the long.
      if (exponent < 100000000) exponent = exponent * 10 + (*q - '0');
      ++q;
    }
    if (exp_negative) exponent = -exponent;
  }
  // 1e400 gives 1 + 400, which is an error; 0.001e-400 gives -2 - 400, which becomes zero with the
  // sign kept.
  if (magnitude + exponent > 0) error(SyntaxCode::NumberOutOfRange);
  return negative ? -0.0 : 0.0;
}

}  // namespace tidewharf::json::detail
