#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::core::engine {

// The Docker Engine API version the client asks for unless the engine is older.
inline constexpr std::string_view kPinnedApiVersion = "1.44";

// "major.minor" as two numbers; nullopt for anything else.
struct ApiVersion {
  unsigned major = 0;
  unsigned minor = 0;
  auto operator<=>(const ApiVersion&) const = default;
};
std::optional<ApiVersion> parse_api_version(std::string_view text);

// The version to speak: the lower of the engine's advertised version and the
// pinned one. An unreadable or missing advertisement keeps the pinned version.
std::string negotiate_api_version(std::optional<std::string_view> advertised,
                                  std::string_view pinned = kPinnedApiVersion);

}  // namespace tidewharf::core::engine
