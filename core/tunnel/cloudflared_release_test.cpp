#include "core/tunnel/cloudflared_release.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::tunnel {
namespace {

TEST(CloudflaredRelease, AssetNamesMatchPlatformsExactly) {
  const std::pair<ReleasePlatform, std::string_view> cases[] = {
      {{"windows", "x86_64", "zip"}, "cloudflared-windows-amd64.exe"},
      {{"windows", "x86_64", "tar.gz"}, "cloudflared-windows-amd64.exe"},
      {{"linux", "aarch64", ""}, "cloudflared-linux-arm64"},
      {{"macos", "aarch64", ""}, "cloudflared-darwin-arm64.tgz"},
      {{"windows", "aarch64", "zip"}, "unsupported"},
      {{"Windows", "x86_64", "zip"}, "unsupported"},
      {{"darwin", "x86_64", ""}, "unsupported"},
  };
  for (const auto& [platform, asset] : cases) {
    EXPECT_EQ(cloudflared_release_asset(platform), asset) << platform.os << " " << platform.arch;
  }
}

TEST(CloudflaredRelease, VersionIsTheFirstNonBlankLineTrimmed) {
  const std::pair<std::string, std::string> cases[] = {
      {"cloudflared version 2024.1.5 (built 2024-01-22)", "cloudflared version 2024.1.5 (built 2024-01-22)"},
      {"\n  \t\n  v1 \r\nlater line\n", "v1"},
      {"a\rb\n", "a\rb"},
      {"\xc2\xa0\xe3\x80\x80v2\xe3\x80\x80\n", "v2"},
      {"\n\nfrom stderr", "from stderr"},
  };
  for (const auto& [output, version] : cases) {
    const auto parsed = parse_cloudflared_version_output(output);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << output;
    EXPECT_EQ(std::get<std::string>(parsed), version);
  }
}

TEST(CloudflaredRelease, BlankOutputFailsCarryingItUnchanged) {
  for (const std::string output : {"", " \n\t\r\n  "}) {
    const auto parsed = parse_cloudflared_version_output(output);
    ASSERT_TRUE(std::holds_alternative<VersionParseFailed>(parsed));
    const auto& failure = std::get<VersionParseFailed>(parsed);
    EXPECT_EQ(failure.output, output);
    EXPECT_EQ(failure.message(), "could not parse version output: " + output);
    EXPECT_EQ(VersionParseFailed::code(), "version_parse_failed");
  }
}

}  // namespace
}  // namespace tidewharf::core::tunnel
