/*
 * Turns secrets into tagged Base64 text and back with OpenSSL's AES-256-GCM. Sealing and opening
 * share one key file per data folder: sealing creates it when missing, while opening only reads
 * it. Each sealed value carries its own nonce and GCM tag, so the key file is all that must be
 * kept besides the value itself. Failures of the key file or the cipher surface as SecretBoxError.
 */
#include "platform/secret_box.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/base64.hpp"
#include "platform/data_dir.hpp"

namespace tidewharf::platform {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

// Reads errno, so it must run before another call can change it.
std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

void random_fill(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw SecretBoxError("secure random source unavailable");
}

std::optional<Key> read_key(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only a missing file counts as "no key yet". Any other failure throws, so that sealing does
    // not go on to make a new key while one may exist.
    if (errno == ENOENT) return std::nullopt;
    throw SecretBoxError(errno_text("cannot read secret key", path));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != kKeySize) throw SecretBoxError("secret key " + path.string() + " is damaged");
  Key key;
  std::memcpy(key.data(), bytes.data(), kKeySize);
  return key;
}

// A new key is written to a file of its own and linked into place, so two
// processes that start at once end up with the same key: the loser of the
// link reads the winner's.
Key create_key(const std::filesystem::path& path) {
  Key key;
  random_fill(key.data(), key.size());
  // The process id keeps the temporary files of two processes apart, and O_EXCL refuses a name
  // that is already taken.
  const std::filesystem::path temp = path.string() + ".new." + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw SecretBoxError(errno_text("cannot create secret key", temp));
  // A short write counts as a failure, and the bytes are synced before the link, so the final name
  // is never given to a partly written key.
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // Unlike a rename, link fails with EEXIST when the target exists, so a key that already sealed
  // values is never replaced.
  const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
  // Saved here because unlink may change errno; it is put back below for errno_text.
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked) return key;
  if (written && link_errno == EEXIST) {
    if (auto other = read_key(path)) return *other;
  }
  errno = link_errno;
  throw SecretBoxError(errno_text("cannot store secret key", path));
}

Key key_for_sealing(const std::filesystem::path& data_dir) {
  const auto path = secret_key_path(data_dir);
  if (auto key = read_key(path)) return *key;
  try {
    ensure_private_dir(path.parent_path());
  } catch (const std::filesystem::filesystem_error& e) {
    throw SecretBoxError(std::string("cannot create secrets folder: ") + e.what());
  }
  return create_key(path);
}

// Lets unique_ptr free the context on every way out, including the throws.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

Cipher new_cipher() {
  Cipher c(EVP_CIPHER_CTX_new());
  if (!c) throw SecretBoxError("cipher unavailable");
  return c;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::filesystem::path secret_key_path(const std::filesystem::path& data_dir) {
  return data_dir / "secrets" / "secret.key";
}

bool is_protected_secret(std::string_view stored) { return stored.starts_with(kSealedSecretTag); }

std::string protect_secret(const std::filesystem::path& data_dir, std::string_view plain) {
  const Key key = key_for_sealing(data_dir);
  // Laid out as nonce, cipher text, tag. GCM adds no padding, so a 6-byte secret takes 12 + 6 + 16
  // = 34 bytes: the cipher text starts at 12 and the tag at 18.
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // Drawn anew for each value: GCM loses its protection when a nonce repeats under the same key.
  random_fill(out, kNonceSize);
  Cipher c = new_cipher();
  int len = 0;
  // The tag is bound into the cipher as associated data, so a value cannot
  // be moved to another format version unnoticed.
  const bool ok = EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_EncryptInit_ex(c.get(), nullptr, nullptr, key.data(), out) == 1 &&
                  EVP_EncryptUpdate(c.get(), nullptr, &len, bytes_of(kSealedSecretTag),
                                    static_cast<int>(kSealedSecretTag.size())) == 1 &&
                  EVP_EncryptUpdate(c.get(), out + kNonceSize, &len, bytes_of(plain), static_cast<int>(plain.size())) ==
                      1 &&
                  EVP_EncryptFinal_ex(c.get(), out + kNonceSize + len, &len) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plain.size()) == 1;
  if (!ok) throw SecretBoxError("cannot seal secret");
  return std::string(kSealedSecretTag) + encode_base64(sealed);
}

std::string unprotect_secret(const std::filesystem::path& data_dir, std::string_view stored) {
  // Comes before any key access, so untagged values can be read without a key file.
  if (!is_protected_secret(stored)) return std::string(stored);
  const auto raw = decode_base64(stored.substr(kSealedSecretTag.size()));
  // Below 28 bytes the subtraction for `size` would wrap around; exactly 28 is a sealed empty
  // text.
  if (!raw || raw->size() < kNonceSize + kTagSize) throw SecretBoxError("sealed secret is damaged");
  // No key is created here, since a new one could not open a value sealed earlier.
  const auto key = read_key(secret_key_path(data_dir));
  if (!key) throw SecretBoxError("secret key " + secret_key_path(data_dir).string() + " is missing");
  const auto* in = bytes_of(*raw);
  const std::size_t size = raw->size() - kNonceSize - kTagSize;
  std::string plain(size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::array<unsigned char, kTagSize> tag;
  std::memcpy(tag.data(), in + kNonceSize + size, kTagSize);
  Cipher c = new_cipher();
  int len = 0;
  // The associated data must match what sealing used, and the GCM tag must be set before the final
  // call, which checks it. Until that check passes, `plain` holds unverified bytes, so it is
  // returned only afterwards.
  const bool ok = EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_DecryptInit_ex(c.get(), nullptr, nullptr, key->data(), in) == 1 &&
                  EVP_DecryptUpdate(c.get(), nullptr, &len, bytes_of(kSealedSecretTag),
                                    static_cast<int>(kSealedSecretTag.size())) == 1 &&
                  EVP_DecryptUpdate(c.get(), out, &len, in + kNonceSize, static_cast<int>(size)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(c.get(), out + len, &len) == 1;
  // A wrong key and an altered value both fail the same tag check, so the two cannot be told apart
  // here.
  if (!ok) throw SecretBoxError("sealed secret cannot be opened with this user's key");
  return plain;
}

}  // namespace tidewharf::platform
