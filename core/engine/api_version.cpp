#include "core/engine/api_version.hpp"

#include <charconv>

namespace tidewharf::core::engine {
namespace {

std::optional<unsigned> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ApiVersion> parse_api_version(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, dot));
  auto minor = number(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return ApiVersion{*major, *minor};
}

std::string negotiate_api_version(std::optional<std::string_view> advertised,
                                  std::string_view pinned) {
  auto pin = parse_api_version(pinned);
  auto engine = advertised ? parse_api_version(*advertised) : std::nullopt;
  if (!engine || !pin || *pin <= *engine) return std::string(pinned);
  return std::to_string(engine->major) + "." + std::to_string(engine->minor);
}

}  // namespace tidewharf::core::engine
