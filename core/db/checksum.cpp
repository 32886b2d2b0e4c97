#include <openssl/sha.h>

#include "core/db/migration.hpp"

namespace tidewharf::core::db {

// The digest's own functions, not the one-call SHA384(): that one goes
// through the library's algorithm fetching, whose first use reads the
// library's configuration and sets up its providers, which costs every
// program that checks its database a large part of the library in memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Checksum migration_checksum(std::string_view sql) {
  Checksum out{};
  SHA512_CTX context;
  SHA384_Init(&context);
  SHA384_Update(&context, sql.data(), sql.size());
  SHA384_Final(out.data(), &context);
  return out;
}
#pragma GCC diagnostic pop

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
