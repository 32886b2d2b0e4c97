#pragma once

// The two tool-specific pieces of the tunnel client's managed install: the
// release file for a platform, and the version out of "--version" output.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/managed_binary/asset.hpp"
#include "core/managed_binary/version_output.hpp"

namespace tidewharf::core::tunnel {

// The archive extension plays no part in the tunnel client's file names.
using managed_binary::ReleasePlatform;

// The release file of the tunnel client for (os, arch), compared exactly;
// none for a platform without one.
std::optional<std::string_view> cloudflared_asset_name(std::string_view os, std::string_view arch);

// The release file to download, or "unsupported", which no release asset
// carries, so the installer then reports the asset as not found.
std::string_view cloudflared_release_asset(const ReleasePlatform& platform);

using managed_binary::VersionParseFailed;

// The first line of `output` that is not blank, trimmed of Unicode white
// space at both ends; lines end at "\n" (a "\r" just before it is dropped).
std::variant<std::string, VersionParseFailed> parse_cloudflared_version_output(std::string_view output);

}  // namespace tidewharf::core::tunnel
