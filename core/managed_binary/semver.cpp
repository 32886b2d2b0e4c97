/*
 * Parses strict semantic versions and orders them. `parse_semver` cuts the text from the right,
 * build metadata first and then the pre-release, and reads the three numbers from what is left.
 * The identifiers stay as text, and `compare_list` later compares them one by one through
 * `compare_identifier`, so a numeric identifier may be longer than 64 bits can hold.
 */
#include "core/managed_binary/semver.hpp"

#include <algorithm>
#include <charconv>

namespace tidewharf::core::managed_binary {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" passes but "00" and "05" do not. from_chars reports a value above 18446744073709551615 as an
// error, which gives nullopt instead of a wrapped number.
std::optional<std::uint64_t> number_part(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers; `numeric_strict` refuses leading zeros in
// numeric ones (pre-release, not build metadata).
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_strict) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    // Catches an empty text, a doubled dot and a trailing dot alike: after "a." the rest is empty
    // on the next turn.
    if (id.empty()) return std::nullopt;
    for (char c : id) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return std::nullopt;
    }
    if (numeric_strict && all_digits(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Without leading zeros a longer numeral is the larger number; build
    // identifiers may have them, so they are stripped first.
    std::string_view x = a, y = b;
    while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
    while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
    // "2" against "11" is decided here, 1 digit against 2. Equal lengths compare digit by digit as
    // text.
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (auto c = x.compare(y); c != 0) return c <=> 0;
    // "07" and "7" have the same value, so the longer spelling ranks higher. Only identical texts
    // compare equal, as strong ordering needs.
    return a.size() <=> b.size();
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_list(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Handled apart from `compare_list`, which would put the empty list first and so rank a release
  // below its own pre-release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_list(a.pre, b.pre); c != 0) return c;
  return compare_list(a.build, b.build);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The "+" must be cut before the "-" is looked for, because build metadata may contain "-":
  // "1.2.3+a-b" has no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number_part(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return v;
}

}  // namespace tidewharf::core::managed_binary
