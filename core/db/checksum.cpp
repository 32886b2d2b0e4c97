#include <openssl/sha.h>

#include "core/db/migration.hpp"

namespace tidewharf::core::db {

Checksum migration_checksum(std::string_view sql) {
  Checksum out{};
  SHA384(reinterpret_cast<const unsigned char*>(sql.data()), sql.size(), out.data());
  return out;
}

std::string checksum_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

}  // namespace tidewharf::core::db
