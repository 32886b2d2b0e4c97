/*
 * Reads the sizes and the build cache prune report that the docker command line prints for people.
 * parse_size_text splits a text into a number and a unit, multiplies them and clamps the product
 * to 64 bits. parse_builder_prune_output walks the report twice with for_each_line, first to count
 * object rows, then to find the total, which it hands to parse_size_text.
 */
#include "core/system/size_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tidewharf::core::system {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Changes ASCII letters byte for byte, so a prefix matched in the lowered text sits at the same
// place in the original line.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A decimal number made only of digits and at most one full stop ("12",
// "1.5", ".5"); nothing for "1.2.3" or a lone ".".
std::optional<double> read_decimal(std::string_view run) {
  if (run.empty() || run.find('.') != run.rfind('.')) return std::nullopt;
  std::string text(run);
  if (text.front() == '.') text.insert(text.begin(), '0');
  if (text.back() == '.') text.push_back('0');
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Units are matched whole and in lower case: "kb" is 1000, "kib" is 1024, and a bare number counts
// as bytes.
std::optional<double> unit_factor(std::string_view unit) {
  struct Unit {
    std::string_view name;
    double factor;
  };
  static constexpr Unit kUnits[] = {
      {"", 1},          {"b", 1},          {"byte", 1},        {"bytes", 1},
      {"k", 1e3},       {"kb", 1e3},       {"m", 1e6},         {"mb", 1e6},
      {"g", 1e9},       {"gb", 1e9},       {"t", 1e12},        {"tb", 1e12},
      {"kib", 1024.0},  {"mib", 1048576.0}, {"gib", 1073741824.0}, {"tib", 1099511627776.0},
  };
  for (const auto& u : kUnits) {
    if (u.name == unit) return u.factor;
  }
  return std::nullopt;
}

std::int64_t saturate(double bytes) {
  if (std::isnan(bytes)) return 0;
  double rounded = std::round(bytes);
  constexpr double kMax = 9223372036854775807.0;
  // kMax has no exact double and becomes 2^63, one past the largest int64. The test must therefore
  // be >=, since converting 2^63 itself would be undefined.
  if (rounded >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = trim(text.substr(0, nl));
    if (!line.empty() && !visit(line)) return;
    // Must return before the remove_prefix below: npos + 1 wraps to 0, so the last line would be
    // visited forever.
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::optional<std::int64_t> parse_size_text(std::string_view text) {
  text = trim(text);
  std::size_t n = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
  if (n == 0) return std::nullopt;
  auto number = read_decimal(text.substr(0, n));
  if (!number) return std::nullopt;
  auto factor = unit_factor(lower(trim(text.substr(n))));
  if (!factor) return std::nullopt;
  return saturate(*number * *factor);
}

std::pair<std::uint64_t, std::int64_t> parse_builder_prune_output(std::string_view output) {
  // Headings, totals and warnings are not objects. The blank after "id" matters: without it a row
  // beginning with "idle" would be skipped too.
  static constexpr std::string_view kNotCounted[] = {
      "id ", "total:", "total reclaimed space:", "deleted build cache objects:", "warning:"};
  std::uint64_t count = 0;
  for_each_line(output, [&](std::string_view line) {
    auto low = lower(line);
    bool skip = false;
    if (line.size() > 2) {
      for (auto prefix : kNotCounted) skip |= starts_with(low, prefix);
    }
    if (!skip) ++count;
    return true;
  });
  std::int64_t reclaimed = 0;
  for_each_line(output, [&](std::string_view line) {
    auto low = lower(line);
    if (!starts_with(low, "total reclaimed space:") && !starts_with(low, "total:")) return true;
    // The matched prefix ends in a colon, so find succeeds and the size starts right after it:
    // "Total: 12.3MB" passes " 12.3MB", which is trimmed and read as 12300000.
    auto value = parse_size_text(line.substr(line.find(':') + 1));
    if (!value) return true;
    reclaimed = *value;
    return false;
  });
  return {count, reclaimed};
}

}  // namespace tidewharf::core::system
