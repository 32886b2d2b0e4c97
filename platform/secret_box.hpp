#pragma once

// Secrets at rest: a value is sealed with AES-256-GCM under a key of this
// user's own, kept in "secrets/secret.key" of the data folder (the folder
// 0700, the file 0600), made from the system's secure random source the
// first time a secret is sealed. A sealed value is text: the tag
// "tw-sealed-v1:" followed by the Base64 of nonce, cipher text and GCM tag.
// Texts without the tag were stored before sealing existed and are taken as
// they are.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tidewharf::platform {

inline constexpr std::string_view kSealedSecretTag = "tw-sealed-v1:";

// A secret could not be sealed or opened. The text never holds the secret.
class SecretBoxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key file of a data folder.
std::filesystem::path secret_key_path(const std::filesystem::path& data_dir);

// The sealed form of `plain`, under the data folder's key (created when
// missing). Throws SecretBoxError.
std::string protect_secret(const std::filesystem::path& data_dir, std::string_view plain);

// The plain text of a sealed value; a value without the tag is returned as
// it is. Throws SecretBoxError when a sealed value cannot be opened (no key,
// a wrong key, or a damaged value).
std::string unprotect_secret(const std::filesystem::path& data_dir, std::string_view stored);

bool is_protected_secret(std::string_view stored);

}  // namespace tidewharf::platform
