/*
 * Turns the text printed by the colima and podman tools into values the status probe can use.
 * Version output is cut down to one version word, which is then compared number by number with the
 * engine's floor. JSON output is trimmed and read into records, and a JSON error ends here as none
 * or an empty list. No state is kept between calls.
 */
#include "core/managed_engine/formats.hpp"

#include "json/record_error.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::managed_engine {
namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

template <class T>
std::vector<T> read_array_or_empty(std::string_view output) {
  try {
    return json::read_text<std::vector<T>>(platform::trim_unicode_space(output));
  } catch (const json::Error&) {
    return {};  // an error text, or another tool's output: no machines
  }
}

}  // namespace

VersionFloor engine_version_floor(ManagedEngine engine) {
  return engine == ManagedEngine::Colima ? kColimaVersionFloor : kPodmanVersionFloor;
}

std::optional<std::string> parse_cli_version(std::string_view output) {
  for (const std::string_view word : platform::split_unicode_space(output)) {
    std::string_view rest = word;
    while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
    // A word like "x1.2" is passed over whole, and so is a lone "v", which leaves nothing to test.
    if (rest.empty() || !ascii_digit(rest.front())) continue;
    if (rest.find('.') != std::string_view::npos) return std::string(rest);
  }
  return std::nullopt;
}

bool version_below_floor(std::string_view version, const VersionFloor& floor) {
  std::array<std::uint64_t, 3> parts{0, 0, 0};
  std::size_t runs = 0;
  std::size_t at = 0;
  while (at < version.size()) {
    if (!ascii_digit(version[at])) {
      ++at;
      continue;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; at < version.size() && ascii_digit(version[at]); ++at) {
      const auto digit = static_cast<std::uint64_t>(version[at] - '0');
      // Tested before multiplying, because unsigned arithmetic would wrap silently. The loop still
      // consumes the remaining digits, so an overlong number stays one run.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) value = value * 10 + digit;
    }
    if (runs < parts.size()) parts[runs] = overflow ? 0 : value;
    ++runs;
  }
  if (runs == 0) return false;
  // Arrays compare place by place as numbers: 0.10.0 is not below 0.8.1, since 10 against 8
  // decides.
  return parts < floor;
}

std::optional<ColimaStatus> parse_colima_status(std::string_view output) {
  try {
    return json::read_text<ColimaStatus>(platform::trim_unicode_space(output));
  } catch (const json::Error&) {
    return std::nullopt;  // the probe falls back to the list
  }
}

std::vector<PodmanMachine> parse_podman_machines(std::string_view output) {
  return read_array_or_empty<PodmanMachine>(output);
}

std::vector<PodmanMachineListEntry> parse_podman_machine_list(std::string_view output) {
  return read_array_or_empty<PodmanMachineListEntry>(output);
}

}  // namespace tidewharf::core::managed_engine
