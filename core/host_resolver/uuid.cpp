/*
 * Builds a version 4 UUID from 16 secure random bytes, reporting a failed random source as a
 * runtime_error.
 */
#include "core/host_resolver/uuid.hpp"

#include <array>
#include <stdexcept>
#include <system_error>

#include "platform/secure_random.hpp"

namespace tidewharf::core::host_resolver {

std::string random_uuid_v4() {
  std::array<unsigned char, 16> b{};
  try {
    platform::fill_secure_random(b);
  } catch (const std::system_error&) {
    throw std::runtime_error("random source unavailable");
  }
  // The version goes in the high half of byte 6 (0xAB becomes 0x4B) and the variant in the top two
  // bits of byte 8 (0xFF becomes 0xBF).
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace tidewharf::core::host_resolver
