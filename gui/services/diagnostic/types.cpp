/*
 * Implements the helpers declared beside the bundle records: time, clamped counts and UTF-8 aware
 * names. It also holds the one place where the JSON code for those records is instantiated, driven
 * by the lists in the header.
 */
#include "gui/services/diagnostic/types.hpp"

#include <limits>

#include "core/db/timestamp.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_SERVICES_DIAGNOSTIC_TYPES_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_SERVICES_DIAGNOSTIC_TYPES_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)
}  // namespace tidewharf::json

namespace tidewharf::gui::services::diagnostic {

std::int64_t window_seconds(TimeWindow window) {
  switch (window) {
    case TimeWindow::Last15m: return 900;
    case TimeWindow::Last1h: return 3600;
    case TimeWindow::Last6h: return 21600;
    case TimeWindow::Last24h: return 86400;
  }
  // Reached only by a value outside the enumerators; it falls back to the shortest window.
  return 900;
}

UtcTime utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string bundle_timestamp(UtcTime t) { return core::db::format_rfc3339_utc_z(t); }

ManifestError manifest_error(std::string file, std::string reason) {
  return ManifestError{std::move(file), std::move(reason), bundle_timestamp(utc_now())};
}

std::uint32_t clamp_u32(std::uint64_t n) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n > max ? max : n);
}

// The sum is formed in 64 bits, where it cannot wrap: 4294967295 + 1 becomes 4294967296 and is
// then clamped to 4294967295.
std::uint32_t add_clamped(std::uint32_t a, std::uint32_t b) {
  return clamp_u32(static_cast<std::uint64_t>(a) + b);
}

namespace {

// The byte length of the UTF-8 sequence a lead byte starts (1 for a stray
// continuation byte, so every byte is walked).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    i += sequence_length(static_cast<unsigned char>(text[i]));
  }
  // A sequence cut off at the end of the text can push i past it, so the length is limited here.
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::string container_dir_name(std::string_view name, std::string_view short_id) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-' || c == '.';
    out += allowed ? static_cast<char>(c) : '_';
    // Skips the whole sequence, so a two-byte "é" gives one "_" and not two.
    i += allowed ? 1 : std::min(sequence_length(c), name.size() - i);
  }
  const std::string id8 = first_chars(short_id, 8);
  // Must come before the comparison below: dots are allowed characters, so ".." would pass as
  // unchanged.
  if (out.empty() || out == "." || out == "..") return "container-" + id8;
  // The comparison is with the name after its slashes were removed: "/web" gives plain "web",
  // while "a b" with id "0123456789ab" gives "a_b-01234567".
  if (out == name) return out;
  return out + "-" + id8;
}

}  // namespace tidewharf::gui::services::diagnostic
