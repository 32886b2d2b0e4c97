#include "core/tunnel/cloudflared_release.hpp"

#include <array>
#include <utility>


namespace tidewharf::core::tunnel {

std::optional<std::string_view> cloudflared_asset_name(std::string_view os, std::string_view arch) {
  struct Row {
    std::string_view os, arch, asset;
  };
  static constexpr std::array<Row, 5> rows{{
      {"windows", "x86_64", "cloudflared-windows-amd64.exe"},
      {"macos", "x86_64", "cloudflared-darwin-amd64.tgz"},
      {"macos", "aarch64", "cloudflared-darwin-arm64.tgz"},
      {"linux", "x86_64", "cloudflared-linux-amd64"},
      {"linux", "aarch64", "cloudflared-linux-arm64"},
  }};
  for (const Row& row : rows) {
    if (row.os == os && row.arch == arch) return row.asset;
  }
  return std::nullopt;
}

std::string_view cloudflared_release_asset(const ReleasePlatform& platform) {
  return cloudflared_asset_name(platform.os, platform.arch).value_or("unsupported");
}

std::variant<std::string, VersionParseFailed> parse_cloudflared_version_output(std::string_view output) {
  return managed_binary::first_version_line(output, [](std::string_view line) -> std::optional<std::string> {
    if (line.empty()) return std::nullopt;
    return std::string(line);
  });
}

}  // namespace tidewharf::core::tunnel
