/*
 * Describes how the Trivy scanner is obtained as a managed binary: where it is installed, which
 * release asset suits a platform and how its version is read. The install target holds the facts
 * about the installed program, and the full specification is built on top of it, so the two cannot
 * disagree. Nothing is downloaded or run here.
 */
#include "core/trivy/binary.hpp"

#include <array>

#include "core/managed_binary/version_output.hpp"

namespace tidewharf::core::trivy {
namespace {

struct TrivyAssetRow {
  std::string_view os;
  std::string_view arch;
  std::string_view pattern;
};

// The patterns keep "{version}" as a placeholder, and the lookup returns them with it still in
// place.
constexpr std::array<TrivyAssetRow, 5> kTrivyAssets = {{
    {"windows", "x86_64", "trivy_{version}_Windows-64bit.zip"},
    {"linux", "x86_64", "trivy_{version}_Linux-64bit.tar.gz"},
    {"linux", "aarch64", "trivy_{version}_Linux-ARM64.tar.gz"},
    {"macos", "x86_64", "trivy_{version}_macOS-64bit.tar.gz"},
    {"macos", "aarch64", "trivy_{version}_macOS-ARM64.tar.gz"},
}};

}  // namespace

std::filesystem::path trivy_install_dir(const std::filesystem::path& base) { return base / std::string(kTrivyName); }

// Both os and arch must match a row exactly. Windows on aarch64, for example, has none and gets
// kTrivyUnsupportedPlatform rather than an exception.
std::string_view trivy_asset_name(const managed_binary::ReleasePlatform& platform) {
  for (const auto& row : kTrivyAssets) {
    if (row.os == platform.os && row.arch == platform.arch) return row.pattern;
  }
  return kTrivyUnsupportedPlatform;
}

managed_binary::StagedInstallTarget trivy_install_target(const std::filesystem::path& base) {
  return {trivy_install_dir(base), std::string(kTrivyName), {"--version"}, managed_binary::read_trivy_version_output};
}

managed_binary::ManagedBinarySpec trivy_binary_spec(const managed_binary::ManagedBinaryContext& context) {
  const auto target = trivy_install_target(context.base_dir);
  managed_binary::ManagedBinarySpec spec{.install_dir = target.install_dir,
                                         .name = target.name,
                                         .repository = std::string(kTrivyRepo),
                                         .executable_name = target.name,
                                         .version_args = target.version_args,
                                         .asset_name = managed_binary::AssetNameRule(&trivy_asset_name),
                                         .version_parser = target.version_parser,
                                         .checksum_file = std::string(kTrivyChecksumFile),
                                         .allowed_hosts = {},
                                         .http_client = context.http_client};
  // Without a client the list stays empty; the check also keeps a null client from being
  // dereferenced.
  if (context.http_client) spec.allowed_hosts = context.http_client->allowed_hosts;
  return spec;
}

}  // namespace tidewharf::core::trivy
