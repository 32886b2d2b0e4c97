/*
 * Pins how hash texts are read, first alone and then inside a line that names an asset. Expected
 * values are lower-case, so rows given kUpperHash also prove the case folding. The search table
 * runs each text through both finders, which shows exactly where a checksums file is read more
 * strictly than release notes.
 */
#include "core/managed_binary/checksum.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::managed_binary {
namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUpperHash = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// An empty `normalized` means the text has to be refused.
struct HashCase {
  std::string text;
  std::optional<std::string> normalized;
};

TEST(ManagedBinaryChecksum, NormalizesOneHashText) {
  // The limits sit side by side: 63 and 64 digits pass, 65 and 0 do not. The prefix is accepted in
  // lower case only, and a leading blank is not trimmed.
  const std::vector<HashCase> cases = {
      {kUpperHash, kHash},
      {"sha256:" + kHash, kHash},
      {"sha256:", std::nullopt},
      {"", std::nullopt},
      {"sha256:" + kHash + "0", std::nullopt},
      {kHash.substr(0, 63), kHash.substr(0, 63)},
      {"SHA256:" + kHash, std::nullopt},
      {" " + kHash, std::nullopt},
      {kHash.substr(0, 10) + "g", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_sha256(c.text), c.normalized) << c.text;
  // The digest field drops its own prefix, and then one more.
  EXPECT_EQ(parse_asset_digest("sha256:sha256:" + kHash), kHash);
  // No full length is demanded here either, so a hash one digit short is returned as it stands.
  EXPECT_EQ(parse_asset_digest("sha256:" + kHash.substr(0, 63)), kHash.substr(0, 63));
  EXPECT_EQ(parse_asset_digest("md5:abc"), std::nullopt);
}

struct FindCase {
  std::string text;
  std::optional<std::string> manifest;  // as a checksums file
  std::optional<std::string> notes;     // as release notes
};

TEST(ManagedBinaryChecksum, FindsTheAssetsLine) {
  const std::string asset = "tool_1.0_Linux-64bit.tar.gz";
  const std::string other = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
  // The columns differ where the hash is not the first token: after the asset's name, or inside a
  // table row that opens with "|". The ".sig" row shows that a longer file name is no match, and
  // the last row that U+3000 separates tokens like a blank.
  const std::vector<FindCase> cases = {
      {kUpperHash + "  *" + asset + "\n", kHash, kHash},
      {other + "  x.zip\r\n" + kHash + "  " + asset + "\r\n", kHash, kHash},
      {"sha256:" + kHash + " " + asset, kHash, kHash},
      // A line whose first token is no hash is passed over for a later one.
      {"nothex " + asset + "\n" + kHash + " " + asset + "\n", kHash, kHash},
      {asset + " " + kHash + "\n", std::nullopt, kHash},
      {kHash + " " + asset + ".sig\n", std::nullopt, std::nullopt},
      {"| " + asset + " | `" + kUpperHash + "` |", std::nullopt, kHash},
      {"| `" + kHash + "` | " + asset + " |", std::nullopt, kHash},
      {"Download " + asset + " from the page\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {kHash + "\u3000" + asset, kHash, kHash},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_asset_checksum_in_manifest(c.text, asset), c.manifest) << c.text;
    EXPECT_EQ(find_asset_checksum_in_text(c.text, asset), c.notes) << c.text;
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
