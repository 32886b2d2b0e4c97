/*
 * Pins where the expected hash comes from when a release offers several sources. Two distinct
 * hashes make the source visible: kSourceHash is placed in manifests and release notes,
 * kDigestHash in the asset's digest, so the returned value tells which one was read. Failures are
 * compared by their whole message, because the reason at its end separates the error cases.
 */
#include "core/managed_binary/checksum_source.hpp"

#include <gtest/gtest.h>

#include "core/managed_binary/error.hpp"

namespace tidewharf::core::managed_binary {
namespace {

const std::string kSourceHash = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kDigestHash = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// The URL ends in the asset's own name, so the checksums URL expected below differs from it in the
// last segment alone.
ReleaseAsset checksum_source_asset(std::optional<std::string> digest) {
  return {"trivy_0.58.1_Linux-64bit.tar.gz",
          "https://dl.feed.example/aquasecurity/trivy/releases/download/v0.58.1/trivy_0.58.1_Linux-64bit.tar.gz",
          std::move(digest)};
}

TEST(ManagedBinaryChecksumSource, ChecksumsFileBesideTheAsset) {
  const std::vector<std::string> allowed = {"dl.feed.example"};
  const auto asset = checksum_source_asset("sha256:" + kDigestHash);
  EXPECT_EQ(checksums_file_url(asset, "trivy_{version}_checksums.txt", "0.58.1", allowed),
            "https://dl.feed.example/aquasecurity/trivy/releases/download/v0.58.1/trivy_0.58.1_checksums.txt");
  EXPECT_EQ(checksums_file_url(asset, std::nullopt, "0.58.1", allowed), std::nullopt);
  try {
    // The allowed list leaves out the asset's host, so the call has to throw; reaching the next
    // line is the failure.
    checksums_file_url(asset, "c.txt", "1", {"other.example"});
    ADD_FAILURE() << "an untrusted checksums file was accepted";
  } catch (const ManagedBinaryError& e) {
    EXPECT_EQ(e.kind_code(), "untrusted_download_url");
  }
  // The manifest alone decides, whatever the digest says.
  EXPECT_EQ(checksum_from_manifest(kSourceHash + "  " + asset.name + "\n", asset.name), kSourceHash);
  try {
    // The manifest holds a well-formed hash, but for another file, and that hash must not be
    // borrowed for this asset.
    checksum_from_manifest(kSourceHash + "  other.tar.gz\n", asset.name);
    ADD_FAILURE() << "found a checksum the manifest lacks";
  } catch (const ManagedBinaryError& e) {
    EXPECT_EQ(e.message(), "checksum for " + asset.name + " not available: not in manifest");
  }
}

TEST(ManagedBinaryChecksumSource, DigestThenReleaseNotes) {
  const std::string name = checksum_source_asset(std::nullopt).name;
  struct Case {
    std::optional<std::string> digest;
    std::optional<std::string> body;
    std::string hash_or_error;
  };
  // The rows step down the fallback order. A digest beats the notes, 63 digits still count as a
  // hash, and "md5:zz" yields to the notes. "garbage" without notes ends as if there had been no
  // digest.
  const std::vector<Case> cases = {
      {"sha256:" + kDigestHash, "| " + name + " | " + kSourceHash + " |", kDigestHash},
      {"sha256:" + kDigestHash.substr(0, 63), std::nullopt, kDigestHash.substr(0, 63)},
      {"md5:zz", "| " + name + " | " + kSourceHash + " |", kSourceHash},
      {std::nullopt, "no hashes here", "checksum for " + name + " not available: not found in release body"},
      {std::nullopt, std::nullopt, "checksum for " + name + " not available: no checksum source available"},
      {"garbage", std::nullopt, "checksum for " + name + " not available: no checksum source available"},
  };
  for (const auto& c : cases) {
    const ReleaseSummary release{"v0.58.1", c.body, {checksum_source_asset(c.digest)}};
    // One field serves both outcomes: a returned hash never equals an error text, so an unexpected
    // throw or an unexpected return fails the comparison too.
    try {
      EXPECT_EQ(checksum_without_manifest(release, release.assets[0]), c.hash_or_error);
    } catch (const ManagedBinaryError& e) {
      EXPECT_EQ(e.message(), c.hash_or_error);
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
