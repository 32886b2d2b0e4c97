/*
 * Converts between bytes and padded Base64. Decoding strips the padding, checks symbols and then
 * length, and finally packs six bits per symbol into bytes; encoding works on groups of three
 * bytes.
 */
#include "platform/base64.hpp"

#include <algorithm>
#include <cstdint>

namespace tidewharf::platform {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text, std::string* error) {
  std::size_t end = text.size();
  std::size_t padding = 0;
  // At most two '=' count as padding; a third stays in the text and is reported as an invalid
  // symbol.
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  for (std::size_t i = 0; i < end; ++i) {
    if (base64_value(text[i]) < 0) {
      if (error) *error = "invalid symbol at offset " + std::to_string(i);
      return std::nullopt;
    }
  }
  if (text.size() % 4 != 0 || end % 4 == 1) {
    if (error) *error = "invalid length";
    return std::nullopt;
  }
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    // Old bits shift out of the top of the unsigned buffer harmlessly, as only the low ones are
    // still read.
    buffer = (buffer << 6) | static_cast<unsigned>(base64_value(text[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The bits left over after the last whole byte must be zero.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    // For example "Zh==" leaves four spare bits, 0001, and is refused at offset 1, while "Zg=="
    // leaves 0000.
    if (error) *error = "invalid last symbol at offset " + std::to_string(end - 1);
    return std::nullopt;
  }
  return out;
}

std::string encode_base64(std::string_view data) {
  static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(data[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // n bytes give n + 1 symbols: "f" yields "Zg" and then two '='.
      out += j <= n ? kSymbols[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
  }
  return out;
}

}  // namespace tidewharf::platform
