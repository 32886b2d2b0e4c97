/*
 * Turns the public key a server presents into a name and fingerprint pair, and compares that pair
 * with a pinned one. libssh exports the key as Base64, which is decoded back to its wire bytes;
 * the digest and, where possible, the algorithm name come from those bytes.
 */
#include "forward/host_key.hpp"

#include <libssh/libssh.h>
#include <openssl/sha.h>

#include <memory>

#include "forward/error.hpp"
#include "platform/base64.hpp"

namespace tidewharf::forward {
namespace {

void ssh_string_free_char_void(void* text) { ssh_string_free_char(static_cast<char*>(text)); }

}  // namespace

std::string fingerprint_of_key_blob(std::string_view blob) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), digest);
  // The 32 digest bytes encode to 44 characters with one `=` at the end; 43 remain once it is
  // dropped.
  std::string b64 = platform::encode_base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return "SHA256:" + b64;
}

HostKey describe_host_key(ssh_key_struct* key) {
  char* b64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || b64 == nullptr) {
    throw SshForwardError::ssh_error("cannot encode the server's host key");
  }
  // libssh allocated the text, so libssh's own function frees it, also when a throw below leaves
  // early.
  std::unique_ptr<char, void (*)(void*)> owned(b64, ssh_string_free_char_void);
  const std::optional<std::string> blob = platform::decode_base64(b64);
  if (!blob) throw SshForwardError::ssh_error("cannot encode the server's host key");
  const std::string_view bytes = *blob;
  // The type name leads the wire encoding (a length-prefixed string): it is
  // the name the key itself carries, also for types libssh has no name for.
  std::string algorithm;
  if (bytes.size() >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Big-endian: 00 00 00 0b gives 11, the length of "ssh-ed25519". A length beyond the bytes
    // that remain leaves the name empty, and libssh's type name is used.
    const std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    if (n <= bytes.size() - 4) algorithm.assign(bytes.substr(4, n));
  }
  if (algorithm.empty()) {
    const char* name = ssh_key_type_to_char(ssh_key_type(key));
    algorithm = name != nullptr ? name : "unknown";
  }
  return HostKey{std::move(algorithm), fingerprint_of_key_blob(bytes)};
}

void verify_host_key(const std::optional<HostKey>& expected, const HostKey& presented) {
  // The error carries the presented key, so a caller can show what it would be pinning.
  if (!expected) throw SshForwardError::host_key_untrusted(presented);
  if (expected->algorithm == presented.algorithm && expected->fingerprint == presented.fingerprint) return;
  throw SshForwardError::host_key_mismatch(*expected, presented);
}

}  // namespace tidewharf::forward
