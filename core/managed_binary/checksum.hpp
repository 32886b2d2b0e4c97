#pragma once

// The SHA-256 a release publishes for one of its files, in the three forms
// a release carries it: one hash text, a checksums file and free-form
// release notes. Hashes come back as lower-case hexadecimal.

#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::core::managed_binary {

// One optional "sha256:" prefix, then 1 to 64 hexadecimal digits.
std::optional<std::string> normalize_sha256(std::string_view text);

// An asset's digest field: "sha256:" is dropped before the hash is read.
std::optional<std::string> parse_asset_digest(std::string_view digest);

// The first line naming the asset whose first token is a hash.
std::optional<std::string> find_asset_checksum_in_manifest(std::string_view manifest, std::string_view asset);

// The first line naming the asset that holds a hash in any of its tokens.
std::optional<std::string> find_asset_checksum_in_text(std::string_view text, std::string_view asset);

}  // namespace tidewharf::core::managed_binary
