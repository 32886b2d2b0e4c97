/*
 * Checks a request's Authorization value against the expected bearer token.
 */
#include "core/rpc/router_token.hpp"

#include <openssl/crypto.h>

#include <string>

#include "platform/header_text.hpp"

namespace tidewharf::core::rpc {

bool bearer_token_matches(std::optional<std::string_view> authorization, std::string_view token) {
  if (!authorization) return false;
  if (!platform::is_header_text(*authorization)) return false;
  const std::string expected = "Bearer " + std::string(token);
  // CRYPTO_memcmp reads the same number of bytes from both sides, so unequal lengths must be
  // turned away first.
  if (authorization->size() != expected.size()) return false;
  return CRYPTO_memcmp(authorization->data(), expected.data(), expected.size()) == 0;
}

}  // namespace tidewharf::core::rpc
