/*
 * Computes SHA-256 fingerprints, as lower-case hexadecimal, of template configurations, compose
 * texts and plain bytes. The hash functions feed their pieces in a fixed order to a small wrapper
 * around OpenSSL's digest context, with a marker line between a compose text and its neighbour.
 * Changing the order, a marker or the JSON form of the configuration changes the resulting hashes.
 */
#include "core/apps/content_hash.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace tidewharf::core::apps {

namespace {

constexpr std::string_view compose_separator = "\n--compose--\n";
constexpr std::string_view override_separator = "\n--override--\n";

// The pieces go into the digest one after the other: no joined copy of a
// large compose text is ever made.
class Sha256 {
 public:
  // If starting the digest throws, the already built ctx_ member still frees the context.
  Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 digest could not be started");
    }
  }

  void update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
      throw std::runtime_error("SHA-256 digest could not be fed");
    }
  }

  // Ends the digest, so call it once and after the last update. The 32 bytes give 64 digits, high
  // half first: 0xa7 becomes a7.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) {
      throw std::runtime_error("SHA-256 digest could not be finished");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 0x0f];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

}  // namespace

std::string compute_template_content_hash(const CanonicalConfig& config, std::optional<std::string_view> compose) {
  std::string written;
  written.reserve(128);
  append_canonical_config_json(written, config);
  Sha256 digest;
  digest.update(written);
  // An empty compose text still adds the separator, so it hashes differently from no compose text.
  if (compose) {
    digest.update(compose_separator);
    digest.update(*compose);
  }
  return digest.hex();
}

std::string compute_rendered_compose_hash(std::string_view compose, std::string_view override_text) {
  Sha256 digest;
  digest.update(compose);
  digest.update(override_separator);
  digest.update(override_text);
  return digest.hex();
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex();
}

// The result is hashed as part of a stack template, so a changed field here changes those hashes
// too.
CanonicalConfig canonical_config_for_stack(std::vector<std::string> categories) {
  return CanonicalConfig{.kind = "stack", .categories = std::move(categories), .network = {.mode = "default"}};
}

}  // namespace tidewharf::core::apps
