#pragma once

// Naming a tool's release files for a platform and version, finding them
// among a release's assets, and the check that a download address names
// one of the tool's allowed hosts.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/managed_binary/release.hpp"

namespace tidewharf::core::managed_binary {

struct ReleasePlatform {
  std::string_view os;
  std::string_view arch;
  std::string_view ext;  // archive extension, without the dot
};

// The platform this program was built for.
ReleasePlatform build_release_platform();

// A template with "{version}", "{os}", "{arch}" and "{ext}", or a function of
// the platform giving a pattern that may hold "{version}".
using AssetNameRule = std::variant<std::string, std::function<std::string_view(const ReleasePlatform&)>>;

std::string replace_version_placeholder(std::string_view text, std::string_view version);
// The rendered rule with its "{version}" filled.
std::string render_asset_name(const AssetNameRule& rule, const ReleasePlatform& platform, std::string_view version);

// The first asset named exactly `name`.
const ReleaseAsset* find_release_asset(const std::vector<ReleaseAsset>& assets, std::string_view name);
// Throws ReleaseAssetNotFound when there is none.
const ReleaseAsset& release_asset_or_not_found(const ReleaseSummary& release, std::string_view repo,
                                               std::string_view name);

// Throw ChecksumLookupFailed naming the asset when the hash is missing.
std::string checksum_missing_from_manifest(std::optional<std::string> hash, std::string_view asset);
std::string checksum_missing_from_release_body(std::optional<std::string> hash, std::string_view asset);

// "https://" exactly, then a host part (up to the first "/") equal to an
// allowed host, port and user information included.
bool is_trusted_download_url(std::string_view url, const std::vector<std::string>& allowed_hosts);

// The text between "https://" and the next "/"; none without that scheme.
std::optional<std::string_view> https_host_part(std::string_view url);

// The hops a managed-tool request may follow, each checked before it is
// asked: a release lookup stays on the API base's host; an asset or a
// checksums file goes only to an allowed host. Both over "https://".
inline constexpr int kMaxReleaseRedirects = 10;
enum class ReleaseFetch { Release, Download };
bool redirect_allowed(ReleaseFetch fetch, std::string_view next_url, std::string_view api_base,
                      const std::vector<std::string>& allowed_hosts);

// The folder joined with the tool name: the executable, no suffix on Linux.
std::filesystem::path binary_path_in(const std::filesystem::path& folder, std::string_view name);

}  // namespace tidewharf::core::managed_binary
