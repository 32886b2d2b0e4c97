/*
 * Turns the outcome of a "docker compose version" run into a status. version_text finds the
 * version in the output, and parse_version_triple then rejects failed runs and major versions
 * below 2.
 */
#include "gui/state/compose_toolchain.hpp"

#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/unicode_space.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_STATE_COMPOSE_TOOLCHAIN_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_STATE_COMPOSE_TOOLCHAIN_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)
}  // namespace tidewharf::json

namespace tidewharf::gui::state {
namespace {

std::optional<std::string> version_text(std::string_view output) {
  // The match may start anywhere, so text ahead of the phrase does no harm, and a suffix such as
  // "-desktop.1" stays in the version.
  static const re2::RE2 pattern(R"(Docker\s+Compose\s+version\s+v?(\d+\.\d+\.\d+(?:[.\w-]*)?))");
  std::string captured;
  if (re2::RE2::PartialMatch(output, pattern, &captured)) return captured;
  std::string_view line = output.substr(0, output.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string trimmed = platform::trim_unicode_space(line);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  // Short output has to start with a digit and hold a dot once leading "v"s are gone: "vv3.1"
  // gives "3.1", while "x.1" and "garbage" are refused.
  if (rest.empty() || rest.find('.') == std::string_view::npos || rest.front() < '0' || rest.front() > '9') {
    return std::nullopt;
  }
  return std::string(rest);
}

}  // namespace

ComposeToolchainStatus parse_version_triple(bool success, std::string_view output) {
  if (!success) return {ComposePluginMissing{}};
  std::optional<std::string> version = version_text(output);
  if (!version) return {ComposePluginMissing{}};
  std::string_view major = std::string_view(*version).substr(0, version->find('.'));
  std::uint32_t number = 0;
  auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), number);
  // Only a major part that is wholly a number can be too old: "1.29.2" gives 1 and is refused. For
  // "10a.2" parsing stops at the "a", so the comparison is skipped and the version counts as
  // available; a number too big for 32 bits goes the same way.
  if (ec == std::errc() && end == major.data() + major.size() && number < 2) return {ComposePluginMissing{}};
  return {ComposeAvailable{std::move(*version)}};
}

}  // namespace tidewharf::gui::state
