#pragma once

// Which published hash a download is checked against: the release's
// checksums file when the tool names one (and then only it), else the
// asset's digest, else a line of the release notes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/managed_binary/release.hpp"

namespace tidewharf::core::managed_binary {

// The checksums file's address beside the asset's, or none when the tool
// has no checksums file. Throws UntrustedDownloadUrl for an address outside
// the allowed hosts, before anything is asked of it.
std::optional<std::string> checksums_file_url(const ReleaseAsset& asset,
                                              const std::optional<std::string>& checksum_file_template,
                                              std::string_view version, const std::vector<std::string>& allowed_hosts);

// The asset's line in the fetched checksums file; ChecksumLookupFailed
// "not in manifest" when there is none.
std::string checksum_from_manifest(std::string_view manifest, std::string_view asset_name);

// Without a checksums file: a digest that parses, else the release notes;
// ChecksumLookupFailed "not found in release body" or "no checksum source
// available".
std::string checksum_without_manifest(const ReleaseSummary& release, const ReleaseAsset& asset);

}  // namespace tidewharf::core::managed_binary
