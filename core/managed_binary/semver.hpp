#pragma once

// Semantic versions in their strict form, "major.minor.patch" with an
// optional pre-release after "-" and build metadata after "+", and their
// full ordering: the numbers, then a pre-release below its release and
// pre-release identifiers in turn (numeric ones by value and below the
// others, the others by bytes, a shorter list below a longer one it
// begins), then the build metadata the same way as a last tie-break.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::managed_binary {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

// None for anything but the strict form: numbers without leading zeros that
// fit 64 bits, identifiers of ASCII letters, digits and "-", never empty, a
// numeric pre-release identifier without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace tidewharf::core::managed_binary
