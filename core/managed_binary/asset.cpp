/*
 * Turns a tool's naming rule into a release file name, looks that name up among the release's
 * assets, and decides which addresses may be fetched. Lookups that must succeed throw
 * ManagedBinaryError with the names involved, while the plain search returns null. The address
 * checks rest on https_host_part: its host text is compared as a whole with each allowed entry,
 * and redirect_allowed picks which hosts apply to the kind of fetch.
 */
#include "core/managed_binary/asset.hpp"

#include "core/managed_binary/error.hpp"
#include "platform/replace_all.hpp"

namespace tidewharf::core::managed_binary {

using platform::replace_all;

ReleasePlatform build_release_platform() {
#if defined(__aarch64__)
  return {"linux", "aarch64", "tar.gz"};
#else
  return {"linux", "x86_64", "tar.gz"};
#endif
}

std::string replace_version_placeholder(std::string_view text, std::string_view version) {
  return replace_all(text, "{version}", version);
}

std::string render_asset_name(const AssetNameRule& rule, const ReleasePlatform& platform, std::string_view version) {
  std::string rendered;
  if (const auto* pattern = std::get_if<std::string>(&rule)) {
    // The version goes in first, so placeholders inside the version text are filled too: pattern
    // "{version}" with version "{os}" on linux gives "{os}" and then "linux".
    rendered = replace_all(replace_all(replace_all(replace_version_placeholder(*pattern, version), "{os}", platform.os),
                                       "{arch}", platform.arch),
                           "{ext}", platform.ext);
  } else {
    rendered = std::string(std::get<1>(rule)(platform));
  }
  // Needed for the function form, whose returned pattern may still hold "{version}"; an "{os}",
  // "{arch}" or "{ext}" in it stays as it is.
  return replace_version_placeholder(rendered, version);
}

const ReleaseAsset* find_release_asset(const std::vector<ReleaseAsset>& assets, std::string_view name) {
  for (const auto& asset : assets) {
    // Points into the caller's vector, so it is valid only while that vector lives unchanged.
    if (asset.name == name) return &asset;
  }
  return nullptr;
}

const ReleaseAsset& release_asset_or_not_found(const ReleaseSummary& release, std::string_view repo,
                                               std::string_view name) {
  if (const auto* asset = find_release_asset(release.assets, name)) return *asset;
  throw ManagedBinaryError(ReleaseAssetNotFound{std::string(repo), release.tag_name, std::string(name)});
}

namespace {
std::string checksum_or_lookup_failure(std::optional<std::string> hash, std::string_view asset,
                                       std::string_view reason) {
  if (hash) return std::move(*hash);
  throw ManagedBinaryError(ChecksumLookupFailed{std::string(asset), std::string(reason)});
}
}  // namespace

std::string checksum_missing_from_manifest(std::optional<std::string> hash, std::string_view asset) {
  return checksum_or_lookup_failure(std::move(hash), asset, "not in manifest");
}

std::string checksum_missing_from_release_body(std::optional<std::string> hash, std::string_view asset) {
  return checksum_or_lookup_failure(std::move(hash), asset, "not found in release body");
}

std::optional<std::string_view> https_host_part(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return std::nullopt;
  const std::string_view rest = url.substr(scheme.size());
  return rest.substr(0, rest.find('/'));
}

bool is_trusted_download_url(std::string_view url, const std::vector<std::string>& allowed_hosts) {
  const auto host = https_host_part(url);
  if (!host) return false;
  for (const auto& allowed : allowed_hosts) {
    if (*host == allowed) return true;
  }
  return false;
}

bool redirect_allowed(ReleaseFetch fetch, std::string_view next_url, std::string_view api_base,
                      const std::vector<std::string>& allowed_hosts) {
  if (fetch == ReleaseFetch::Download) return is_trusted_download_url(next_url, allowed_hosts);
  const auto api_host = https_host_part(api_base);
  return api_host && is_trusted_download_url(next_url, {std::string(*api_host)});
}

std::filesystem::path binary_path_in(const std::filesystem::path& folder, std::string_view name) {
  return folder / std::string(name);
}

}  // namespace tidewharf::core::managed_binary
