#include "core/managed_binary/asset.hpp"

#include "core/managed_binary/error.hpp"

namespace tidewharf::core::managed_binary {

ReleasePlatform build_release_platform() {
#if defined(__aarch64__)
  return {"linux", "aarch64", "tar.gz"};
#else
  return {"linux", "x86_64", "tar.gz"};
#endif
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos || from.empty()) break;
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string replace_version_placeholder(std::string_view text, std::string_view version) {
  return replace_all(text, "{version}", version);
}

std::string render_asset_name(const AssetNameRule& rule, const ReleasePlatform& platform, std::string_view version) {
  std::string rendered;
  if (const auto* pattern = std::get_if<std::string>(&rule)) {
    rendered = replace_all(replace_all(replace_all(replace_version_placeholder(*pattern, version), "{os}", platform.os),
                                       "{arch}", platform.arch),
                           "{ext}", platform.ext);
  } else {
    rendered = std::string(std::get<1>(rule)(platform));
  }
  return replace_version_placeholder(rendered, version);
}

const ReleaseAsset* find_release_asset(const std::vector<ReleaseAsset>& assets, std::string_view name) {
  for (const auto& asset : assets) {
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

bool is_trusted_download_url(std::string_view url, const std::vector<std::string>& allowed_hosts) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  const std::string_view rest = url.substr(scheme.size());
  const std::string_view host = rest.substr(0, rest.find('/'));
  for (const auto& allowed : allowed_hosts) {
    if (host == allowed) return true;
  }
  return false;
}

std::filesystem::path binary_path_in(const std::filesystem::path& folder, std::string_view name) {
  return folder / std::string(name);
}

}  // namespace tidewharf::core::managed_binary
