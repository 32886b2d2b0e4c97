/*
 * Writes a download to disk while hashing the same bytes, so the file need not be read again for
 * verification. The constructor creates the file and starts the digest, each write feeds both, and
 * finish closes the file and returns the hash. After finish there is no descriptor left, so write
 * and finish must not be called again. The destructor removes whatever still lies at the path.
 */
#include "core/managed_binary/download_file.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "core/managed_binary/error.hpp"

namespace tidewharf::core::managed_binary {
namespace {

[[noreturn]] void fail_download_io(int err) {
  throw ManagedBinaryError(error::IoError::from(std::error_code(err, std::generic_category())));
}

// Twelve characters out of 36 give about 4.7e18 names, so a clash is rare.
std::string random_tag() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::string tag;
  for (int i = 0; i < 12; ++i) tag.push_back(kDigits[device() % 36]);
  return tag;
}

}  // namespace

// Defined here so that the header needs no OpenSSL; the destructor must therefore stay in this
// file, where the type is complete.
struct AssetDownloadFile::Digest {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

std::filesystem::path unique_file_beside(const std::filesystem::path& dir, std::string_view stem,
                                         std::string_view suffix) {
  return dir / ("." + std::string(stem) + "." + random_tag() + std::string(suffix));
}

AssetDownloadFile::AssetDownloadFile(const std::filesystem::path& dir, std::string_view asset_name)
    : digest_(std::make_unique<Digest>()) {
  if (!digest_->ctx || EVP_DigestInit_ex(digest_->ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw ManagedBinaryError(OtherFailure{"sha-256 digest unavailable"});
  }
  // O_EXCL: a name another run (or a planted link) already holds is never
  // written through; a fresh name is tried instead.
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    path_ = unique_file_beside(dir, asset_name, ".download");
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Only a taken name is worth another try; an error such as a missing folder would repeat.
    if (fd_ < 0 && errno != EEXIST) fail_download_io(errno);
  }
  if (fd_ < 0) fail_download_io(EEXIST);
}

AssetDownloadFile::~AssetDownloadFile() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing, also when the file has already
  // been moved away.
  std::filesystem::remove(path_, ignored);
}

void AssetDownloadFile::write(std::string_view chunk) {
  EVP_DigestUpdate(digest_->ctx.get(), chunk.data(), chunk.size());
  bytes_ += chunk.size();
  // The system may accept only part of a chunk, so the rest is offered again.
  while (!chunk.empty()) {
    const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_download_io(errno);
    }
    chunk.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string AssetDownloadFile::finish() {
  if (::fsync(fd_) != 0) fail_download_io(errno);
  const int fd = fd_;
  // Cleared before the close, so that a failing close is not followed by a second one in the
  // destructor, when the number may belong to another file.
  fd_ = -1;
  if (::close(fd) != 0) fail_download_io(errno);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(digest_->ctx.get(), md, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: the byte 0xa7 becomes "a7".
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 0xf]);
  }
  return hex;
}

}  // namespace tidewharf::core::managed_binary
