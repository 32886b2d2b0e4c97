#pragma once

// What makes the managed-tool installer install the vulnerability scanner:
// its folder, release repository, release file per platform, checksums file
// and version reader.

#include <filesystem>
#include <string_view>

#include "core/managed_binary/asset.hpp"
#include "core/managed_binary/installer.hpp"
#include "core/managed_binary/staged_install.hpp"

namespace tidewharf::core::trivy {

inline constexpr std::string_view kTrivyName = "trivy";
inline constexpr std::string_view kTrivyRepo = "aquasecurity/trivy";
inline constexpr std::string_view kTrivyChecksumFile = "trivy_{version}_checksums.txt";
inline constexpr std::string_view kTrivyUnsupportedPlatform = "TRIVY_UNSUPPORTED_PLATFORM";

// `base` joined with "trivy": the executable, its record and the scan cache.
std::filesystem::path trivy_install_dir(const std::filesystem::path& base);

// The release file pattern (with "{version}") for the platform's os and
// arch, compared exactly; "TRIVY_UNSUPPORTED_PLATFORM", which no release
// carries, for any other pair.
std::string_view trivy_asset_name(const managed_binary::ReleasePlatform& platform);

// The scanner as the staged install places and probes it.
managed_binary::StagedInstallTarget trivy_install_target(const std::filesystem::path& base);

// The scanner's full description: its folder under the context's base, the
// feed's allowed hosts and client.
managed_binary::ManagedBinarySpec trivy_binary_spec(const managed_binary::ManagedBinaryContext& context);

}  // namespace tidewharf::core::trivy
