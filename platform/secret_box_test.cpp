#include "platform/secret_box.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/paths.hpp"

namespace tidewharf::platform {
namespace {

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(SecretBox, SealsUnderAnOwnerOnlyKeyAndOpensByteForByte) {
  testing::TempDir data;
  const std::string secret = std::string("-----BEGIN KEY-----\nline two\0tail\n", 33);
  const std::string sealed = protect_secret(data.path(), secret);
  EXPECT_TRUE(sealed.starts_with(kSealedSecretTag));
  EXPECT_EQ(sealed.find("BEGIN"), std::string::npos);
  EXPECT_EQ(unprotect_secret(data.path(), sealed), secret);
  // A fresh nonce per seal: the same text never gives the same value.
  EXPECT_NE(protect_secret(data.path(), secret), sealed);
  EXPECT_EQ(mode_of(data / "secrets"), 0700u);
  EXPECT_EQ(mode_of(secret_key_path(data.path())), 0600u);
  EXPECT_EQ(std::filesystem::file_size(secret_key_path(data.path())), 32u);
}

TEST(SecretBox, PlainOlderValuesPassAndBrokenSealsFail) {
  testing::TempDir data, other;
  // A value stored before sealing: returned as it is, no key needed.
  EXPECT_EQ(unprotect_secret(data.path(), "c2VjcmV0"), "c2VjcmV0");
  EXPECT_FALSE(std::filesystem::exists(data / "secrets"));

  const std::string sealed = protect_secret(data.path(), "secret");
  std::string flipped = sealed;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const struct {
    std::filesystem::path dir;
    std::string value;
  } cases[] = {
      {other.path(), sealed},                          // no key in that folder
      {data.path(), flipped},                          // damaged value
      {data.path(), std::string(kSealedSecretTag) + "!!"},  // not Base64
  };
  for (const auto& c : cases) EXPECT_THROW(unprotect_secret(c.dir, c.value), SecretBoxError) << c.value;
  protect_secret(other.path(), "x");  // another folder's key opens nothing of this one
  EXPECT_THROW(unprotect_secret(other.path(), sealed), SecretBoxError);
}

}  // namespace
}  // namespace tidewharf::platform
