/*
 * Resolves the one hash a download has to match, or throws ManagedBinaryError. It fetches nothing
 * itself: a URL from checksums_file_url is for the caller to download, and that text then goes to
 * checksum_from_manifest.
 */
#include "core/managed_binary/checksum_source.hpp"

#include "core/managed_binary/asset.hpp"
#include "core/managed_binary/checksum.hpp"
#include "core/managed_binary/error.hpp"

namespace tidewharf::core::managed_binary {

std::optional<std::string> checksums_file_url(const ReleaseAsset& asset,
                                              const std::optional<std::string>& checksum_file_template,
                                              std::string_view version, const std::vector<std::string>& allowed_hosts) {
  if (!checksum_file_template) return std::nullopt;
  const std::string name = replace_version_placeholder(*checksum_file_template, version);
  const std::string_view asset_url = asset.browser_download_url;
  const std::size_t slash = asset_url.rfind('/');
  std::string url = std::string(slash == std::string_view::npos ? std::string_view{} : asset_url.substr(0, slash));
  url += "/" + name;
  // The check needs the finished URL, because the template's text has become part of it.
  if (!is_trusted_download_url(url, allowed_hosts)) throw ManagedBinaryError(UntrustedDownloadUrl{url});
  return url;
}

std::string checksum_from_manifest(std::string_view manifest, std::string_view asset_name) {
  return checksum_missing_from_manifest(find_asset_checksum_in_manifest(manifest, asset_name), asset_name);
}

std::string checksum_without_manifest(const ReleaseSummary& release, const ReleaseAsset& asset) {
  if (asset.digest) {
    // A digest that does not parse, such as "md5:zz", is no error; the release notes get their
    // turn.
    if (auto hash = parse_asset_digest(*asset.digest)) return std::move(*hash);
  }
  if (release.body) return checksum_missing_from_release_body(find_asset_checksum_in_text(*release.body, asset.name), asset.name);
  throw ManagedBinaryError(ChecksumLookupFailed{asset.name, "no checksum source available"});
}

}  // namespace tidewharf::core::managed_binary
