/*
 * Pins down what the installer is told about the scanner: the release file for each os and arch
 * pair, the checksums file name, the install folder, the path of the executable and the reading of
 * its version output. Patterns are checked both as stored, with "{version}" in them, and after a
 * version is filled in.
 */
#include "core/trivy/binary.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::trivy {
namespace {

TEST(TrivyBinary, ReleaseFilePerPlatform) {
  struct Case {
    std::string_view os;
    std::string_view arch;
    std::string_view pattern;
  };
  // The last four rows cover pairs with no release file: an arch missing for a known os, a wrong
  // case in either field, and an unknown os.
  const std::vector<Case> cases = {
      {"windows", "x86_64", "trivy_{version}_Windows-64bit.zip"},
      {"linux", "x86_64", "trivy_{version}_Linux-64bit.tar.gz"},
      {"linux", "aarch64", "trivy_{version}_Linux-ARM64.tar.gz"},
      {"macos", "x86_64", "trivy_{version}_macOS-64bit.tar.gz"},
      {"macos", "aarch64", "trivy_{version}_macOS-ARM64.tar.gz"},
      {"windows", "aarch64", "TRIVY_UNSUPPORTED_PLATFORM"},
      {"Linux", "x86_64", "TRIVY_UNSUPPORTED_PLATFORM"},
      {"linux", "X86_64", "TRIVY_UNSUPPORTED_PLATFORM"},
      {"freebsd", "x86_64", "TRIVY_UNSUPPORTED_PLATFORM"},
  };
  for (const auto& c : cases) EXPECT_EQ(trivy_asset_name({c.os, c.arch, "zip"}), c.pattern) << c.os << " " << c.arch;
  // The installer takes the function itself as its rule, so this assignment also holds its
  // signature in place.
  const managed_binary::AssetNameRule rule = trivy_asset_name;
  EXPECT_EQ(managed_binary::render_asset_name(rule, {"windows", "x86_64", "zip"}, "0.58.1"),
            "trivy_0.58.1_Windows-64bit.zip");
  EXPECT_EQ(managed_binary::replace_version_placeholder(kTrivyChecksumFile, "0.58.1"), "trivy_0.58.1_checksums.txt");
  // The build's own platform has a release file.
  EXPECT_NE(trivy_asset_name(managed_binary::build_release_platform()), kTrivyUnsupportedPlatform);
}

TEST(TrivyBinary, InstallsIntoItsOwnFolder) {
  const auto target = trivy_install_target("/data");
  EXPECT_EQ(target.install_dir, std::filesystem::path("/data/trivy"));
  EXPECT_EQ(managed_binary::binary_path_in(target.install_dir, target.name), std::filesystem::path("/data/trivy/trivy"));
  EXPECT_EQ(target.version_args, std::vector<std::string>{"--version"});
  // std::get throws unless the parser returned text, so a parser error fails the test here.
  EXPECT_EQ(std::get<std::string>(target.version_parser("Version: 0.58.1\nVulnerability DB:\n")), "0.58.1");
}

}  // namespace
}  // namespace tidewharf::core::trivy
