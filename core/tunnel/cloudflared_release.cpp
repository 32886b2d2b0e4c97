#include "core/tunnel/cloudflared_release.hpp"

#include <array>
#include <utility>

#include "ipc_types/host.hpp"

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

std::string_view cloudflared_release_asset(const AssetPlatform& platform) {
  return cloudflared_asset_name(platform.os, platform.arch).value_or("unsupported");
}

std::variant<std::string, VersionParseFailed> parse_cloudflared_version_output(std::string_view output) {
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = ipc::trim_unicode(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return VersionParseFailed{std::string(output)};
}

}  // namespace tidewharf::core::tunnel
