#include "core/managed_binary/version_output.hpp"

#include "platform/unicode_space.hpp"

namespace tidewharf::core::managed_binary {

std::variant<std::string, VersionParseFailed> first_version_line(
    std::string_view output, const std::function<std::optional<std::string>(std::string_view trimmed)>& pick) {
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto found = pick(platform::trim_unicode_space(line))) return std::move(*found);
  }
  return VersionParseFailed{std::string(output)};
}

std::variant<std::string, VersionParseFailed> read_trivy_version_output(std::string_view output) {
  return first_version_line(output, [](std::string_view line) -> std::optional<std::string> {
    constexpr std::string_view prefix = "Version:";
    if (!line.starts_with(prefix)) return std::nullopt;
    return platform::trim_unicode_space(line.substr(prefix.size()));
  });
}

}  // namespace tidewharf::core::managed_binary
