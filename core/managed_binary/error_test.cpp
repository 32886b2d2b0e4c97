/*
 * Pins the outward face of every failure: message, RPC code, status and plain code. One table
 * holds an expected row for each alternative of the variant, and a single loop checks them all.
 * These strings and numbers leave the core, so a changed expectation here means a changed answer
 * for callers.
 */
#include "core/managed_binary/error.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::managed_binary {
namespace {

TEST(ManagedBinaryError, TextsCodesAndStatuses) {
  struct Case {
    // Built straight from the payload struct in each row, which also exercises the converting
    // constructor.
    ManagedBinaryError error;
    std::string message;
    std::string code;
    std::uint16_t status;
    // Kept apart from `code` because the two differ for a missing trivy or cloudflared, where the
    // plain code stays "binary_not_installed".
    std::string kind_code;
  };
  // The rows follow the order of the variant's alternatives. They guard what the size check on the
  // code table cannot see: a row at the wrong position, say 404 where 502 belongs. "Trivy" with a
  // capital shows that the tool names are matched exactly, and OtherFailure shows a free text that
  // leaves as "io_error".
  const std::vector<Case> cases = {
      {NotInstalled{"trivy"}, "trivy is not installed", "trivy_not_installed", 412, "binary_not_installed"},
      {NotInstalled{"cloudflared"}, "cloudflared is not installed", "cloudflared_not_installed", 412,
       "binary_not_installed"},
      {NotInstalled{"Trivy"}, "Trivy is not installed", "binary_not_installed", 412, "binary_not_installed"},
      {GithubUnreachable{"o/r: timeout"}, "network unreachable while talking to GitHub: o/r: timeout",
       "github_unreachable", 502, "github_unreachable"},
      {ChecksumMismatch{"a.zip", "aa", "bb"}, "checksum mismatch for a.zip: expected aa, got bb", "checksum_mismatch",
       502, "checksum_mismatch"},
      {UntrustedDownloadUrl{"http://x"}, "download URL is not in the trusted origin allowlist: http://x",
       "untrusted_download_url", 502, "untrusted_download_url"},
      {ReleaseNotFound{"aquasecurity/trivy", "latest"}, "github release latest not found for aquasecurity/trivy",
       "release_not_found", 404, "release_not_found"},
      {ReleaseAssetNotFound{"owner/tool", "1.2.3", "tool.zip"}, "no release asset matched tool.zip for owner/tool@1.2.3",
       "release_asset_not_found", 404, "release_asset_not_found"},
      {ArchiveExtractFailed{"/d/a.tgz", "bad"}, "failed to extract archive /d/a.tgz: bad", "archive_extract_failed",
       500, "archive_extract_failed"},
      {BinaryNotExecutable{"/d/trivy"}, "installed binary at /d/trivy is not executable", "binary_not_executable", 500,
       "binary_not_executable"},
      {VersionParseFailed{"junk"}, "could not parse version output: junk", "version_parse_failed", 500,
       "version_parse_failed"},
      {ChecksumLookupFailed{"a.zip", "not in manifest"}, "checksum for a.zip not available: not in manifest",
       "checksum_lookup_failed", 502, "checksum_lookup_failed"},
      {ExtractTaskFailed{"panicked"}, "extract task failed: panicked", "extract_task_failed", 500,
       "extract_task_failed"},
      {VersionJsonSerializeFailed{"x"}, "failed to serialize version.json: x", "version_json_serialize_failed", 500,
       "version_json_serialize_failed"},
      {error::IoError{std::make_error_code(std::errc::permission_denied), "Permission denied"}, "Permission denied",
       "io_error", 500, "io_error"},
      {Cancelled{}, "operation cancelled", "cancelled", 499, "cancelled"},
      {OtherFailure{"install stream closed"}, "install stream closed", "io_error", 500, "io_error"},
  };
  for (const auto& c : cases) {
    // Goes through the same conversion the RPC dispatcher's answer is made with, so the table
    // lookup and the special not-installed codes are tested together.
    const auto rpc = managed_binary_rpc_error(c.error);
    EXPECT_EQ(rpc.message, c.message);
    // The expected side is a std::string, so this compares characters, not pointers.
    EXPECT_EQ(c.error.what(), c.message);
    EXPECT_EQ(rpc.code, c.code) << c.message;
    EXPECT_EQ(rpc.status, c.status) << c.message;
    EXPECT_EQ(c.error.kind_code(), c.kind_code) << c.message;
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
