/*
 * Checks and repairs UTF-8 by decoding one sequence at a time, with a shortcut over runs of ASCII
 * in the validity check.
 */
#include "core/apps/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tidewharf::core::apps {

namespace {

// The length of the valid UTF-8 sequence at i, or 0 when there is none.
std::size_t sequence_length(std::string_view bytes, std::size_t i) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  // A continuation byte, or a lead from 0xF8 up, matches no case and gives 0.
  const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > bytes.size()) return 0;
  if (length == 1) return 1;
  // Keeps the payload bits of the lead: for 0xC3 0xA9 that is 0xC3 & 0x1F = 3, and (3 << 6) | 0x29
  // then gives 0xE9.
  std::uint32_t cp = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if ((next >> 6) != 0x2) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // A code point must use its shortest form, so 0xC0 0x80, which decodes to 0, is refused; so are
  // surrogates and values above 0x10FFFF.
  const bool overlong = (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t i = 0; i < bytes.size();) {
    // Most text is ASCII: pass over it four words at a time (one test for
    // all four), then a word at a time.
    std::uint64_t words[4];
    while (i + sizeof words <= bytes.size()) {
      std::memcpy(words, bytes.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
      i += sizeof words;
    }
    std::uint64_t word;
    if (i + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (i >= bytes.size()) break;
    const std::size_t length = sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = sequence_length(bytes, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so valid text right behind a bad byte survives; a cut-off 0xE2
      // 0x82 gives two replacements.
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace tidewharf::core::apps
