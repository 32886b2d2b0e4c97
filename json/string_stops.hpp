#pragma once

// The test for the plain run of a JSON string, shared by the reader, which
// stops there to unescape or check UTF-8, and the writer, which stops there
// to escape. Internal to the json folder.

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tidewharf::json::detail {

// Bytes that end the plain run of a string: the quote, the backslash,
// control characters and the start of a multi-byte UTF-8 sequence.
inline constexpr auto string_stops = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// False only when none of the eight bytes is a stop byte (see
// string_stops); a true may be a false alarm, which the byte-wise test after
// it settles.
inline bool has_stop(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t q = v ^ (ones * '"');
  const std::uint64_t b = v ^ (ones * '\\');
  const std::uint64_t zero_q = (q - ones) & ~q;
  const std::uint64_t zero_b = (b - ones) & ~b;
  const std::uint64_t low = v - ones * 0x20;
  return ((zero_q | zero_b | low | v) & highs) != 0;
}

// The first of [p, end) that may be a stop byte, sixteen or eight bytes at
// a time; from there the caller goes byte by byte.
inline const char* skip_plain_words(const char* p, const char* end) {
#if defined(__SSE2__)
  // A signed compare below 0x20 takes in the bytes from 0x80 on too.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if (has_stop(v)) break;
    p += 8;
  }
  return p;
}

}  // namespace tidewharf::json::detail
