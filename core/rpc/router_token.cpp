#include "core/rpc/router_token.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>

namespace tidewharf::core::rpc {

bool bearer_token_matches(std::optional<std::string_view> authorization, std::string_view token) {
  if (!authorization) return false;
  const bool printable = std::all_of(authorization->begin(), authorization->end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
  if (!printable) return false;
  const std::string expected = "Bearer " + std::string(token);
  if (authorization->size() != expected.size()) return false;
  return CRYPTO_memcmp(authorization->data(), expected.data(), expected.size()) == 0;
}

}  // namespace tidewharf::core::rpc
