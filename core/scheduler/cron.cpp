/*
 * Parses cron expressions into one bitset per field and searches those sets for the next matching
 * second in UTC. parse splits the text, expands a shorthand and lets parse_field fill each set,
 * throwing CronParseError on the first problem. next_after then walks the calendar day by day,
 * skipping whole years and months that cannot match, and looks for a time within each matching
 * day. The year limit ends the search.
 */
#include "core/scheduler/cron.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>
#include <vector>

namespace tidewharf::core::scheduler {
namespace {

using namespace std::chrono;

constexpr int kFirstYear = 1970;
// Also the bound of the walk in next_after: an expression that never matches ends there with no
// result.
constexpr int kLastYear = 2099;

struct FieldSpec {
  const char* name;
  int low;
  int high;
  const char* const* names;  // names[i] stands for low + i; null when the field has none
  // Lets the field take "?" with the meaning of "*".
  bool day_field;
};

constexpr const char* kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC", nullptr};
constexpr const char* kWeekdayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT", nullptr};

// The order is that of the fields in an expression; parse picks the rows by index.
constexpr std::array<FieldSpec, 7> kFields{{
    {"seconds", 0, 59, nullptr, false},
    {"minutes", 0, 59, nullptr, false},
    {"hours", 0, 23, nullptr, false},
    {"day of month", 1, 31, nullptr, true},
    {"month", 1, 12, kMonthNames, false},
    {"day of week", 0, 7, kWeekdayNames, true},
    {"year", kFirstYear, kLastYear, nullptr, false},
}};

// Keeps empty parts, so "1,,2" gives "1", "" and "2" and parse_field can refuse the gap. The parts
// are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Unlike split, drops empty parts: runs of spaces count as one, and blank text gives no fields.
std::vector<std::string_view> split_spaces(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

[[noreturn]] void refuse(const FieldSpec& f, std::string_view what) {
  throw CronParseError(std::string(what) + " in the " + f.name + " field");
}

// Tries the field's names first, in any letter case, then a whole decimal number within the
// field's range. "mar" is names[2] of a field starting at 1, so it reads as 3.
int read_value(const FieldSpec& f, std::string_view text) {
  if (f.names) {
    std::string upper(text);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; f.names[i]; ++i) {
      if (upper == f.names[i]) return f.low == 0 ? i : f.low + i;
    }
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checking the end pointer refuses trailing characters, such as the "x" in "5x".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    refuse(f, "invalid value '" + std::string(text) + "'");
  }
  if (value < f.low || value > f.high) {
    refuse(f, "value " + std::to_string(value) + " outside " + std::to_string(f.low) + "-" + std::to_string(f.high));
  }
  return value;
}

// Sets the bits (value - low) of every value the field allows; returns
// false when the field is "*" or "?".
template <std::size_t N>
bool parse_field(const FieldSpec& f, std::string_view text, std::bitset<N>& bits, int offset) {
  if (text == "*" || (f.day_field && text == "?")) {
    for (int v = f.low; v <= f.high; ++v) bits.set(static_cast<std::size_t>(v - offset));
    return false;
  }
  for (const auto item : split(text, ',')) {
    if (item.empty()) refuse(f, "empty list item");
    const auto slash = split(item, '/');
    if (slash.size() > 2) refuse(f, "more than one step in '" + std::string(item) + "'");
    int step = 1;
    if (slash.size() == 2) {
      const auto [end, ec] = std::from_chars(slash[1].data(), slash[1].data() + slash[1].size(), step);
      if (slash[1].empty() || ec != std::errc() || end != slash[1].data() + slash[1].size() || step <= 0) {
        refuse(f, "invalid step '" + std::string(slash[1]) + "'");
      }
      // A step past the field's largest value names nothing a schedule
      // could mean, and would run the walk below past the end of the field.
      if (step > f.high) refuse(f, "step " + std::to_string(step) + " outside 1-" + std::to_string(f.high));
    }
    int first = f.low, last = f.high;
    if (slash[0] != "*") {
      const auto dash = split(slash[0], '-');
      if (dash.size() > 2) refuse(f, "invalid range '" + std::string(slash[0]) + "'");
      first = read_value(f, dash[0]);
      // "a/n" runs from a to the end of the field.
      last = dash.size() == 2 ? read_value(f, dash[1]) : (slash.size() == 2 ? f.high : first);
      // SUN reads as 0, so "FRI-SUN" is 5 to 0 and refused, while "FRI-7" is accepted.
      if (last < first) refuse(f, "range '" + std::string(slash[0]) + "' runs backwards");
    }
    // "30/20" in the seconds field starts at 30 with last 59: it sets 30 and 50, then stops
    // because 59 - 50 is less than 20.
    for (int v = first; v <= last; v += step) {
      bits.set(static_cast<std::size_t>(v - offset));
      if (last - v < step) break;
    }
  }
  return true;
}

std::string_view expand_shorthand(std::string_view expression) {
  struct Shorthand {
    std::string_view name;
    std::string_view fields;
  };
  static constexpr Shorthand kShorthands[] = {
      {"@yearly", "0 0 0 1 1 *"},  {"@annually", "0 0 0 1 1 *"}, {"@monthly", "0 0 0 1 * *"},
      {"@weekly", "0 0 0 * * SUN"}, {"@daily", "0 0 0 * * *"},     {"@midnight", "0 0 0 * * *"},
      {"@hourly", "0 0 * * * *"},
  };
  for (const auto& s : kShorthands) {
    if (s.name == expression) return s.fields;
  }
  throw CronParseError("unknown shorthand '" + std::string(expression) + "'");
}

// A start equal to N gives none, so callers can pass the last hit plus one without a check of
// their own.
template <std::size_t N>
std::optional<int> first_at_or_after(const std::bitset<N>& bits, int from) {
  for (int v = from; v < static_cast<int>(N); ++v) {
    if (bits.test(static_cast<std::size_t>(v))) return v;
  }
  return std::nullopt;
}

}  // namespace

CronSchedule CronSchedule::parse(std::string_view expression) {
  const auto trimmed = split_spaces(expression);
  // Recurses once at most, since no expansion starts with "@".
  if (trimmed.size() == 1 && trimmed[0].starts_with('@')) return parse(expand_shorthand(trimmed[0]));
  if (trimmed.size() != 6 && trimmed.size() != 7) {
    throw CronParseError("expected 6 or 7 fields (seconds first), got " + std::to_string(trimmed.size()));
  }
  CronSchedule s;
  parse_field(kFields[0], trimmed[0], s.seconds_, 0);
  parse_field(kFields[1], trimmed[1], s.minutes_, 0);
  parse_field(kFields[2], trimmed[2], s.hours_, 0);
  s.any_day_ = !parse_field(kFields[3], trimmed[3], s.days_, 0);
  parse_field(kFields[4], trimmed[4], s.months_, 0);
  // Day 7 needs an eighth bit while parsing; it is then folded onto bit 0, so "6-7" means Saturday
  // and Sunday.
  std::bitset<8> weekdays;
  s.any_weekday_ = !parse_field(kFields[5], trimmed[5], weekdays, 0);
  for (std::size_t d = 0; d < 7; ++d) s.weekdays_[d] = weekdays[d];
  if (weekdays[7]) s.weekdays_.set(0);
  if (trimmed.size() == 7) {
    // Years are stored from 1970 on: 2030 becomes bit 60.
    parse_field(kFields[6], trimmed[6], s.years_, kFirstYear);
  } else {
    s.years_.set();
  }
  return s;
}

bool CronSchedule::day_matches(unsigned month, unsigned day, unsigned weekday) const {
  return months_.test(month) && (any_day_ || days_.test(day)) && (any_weekday_ || weekdays_.test(weekday));
}

std::optional<db::UtcTime> CronSchedule::next_after(db::UtcTime after) const {
  // The first whole second after `after`.
  auto start = floor<seconds>(after) + seconds{1};
  auto day = floor<days>(start);
  // Seconds since midnight, used for the first day only; the loop sets it to 0 whenever it moves
  // to another day.
  auto time_of_day = static_cast<int>((start - day).count());
  for (;; day += days{1}, time_of_day = 0) {
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    if (y > kLastYear) return std::nullopt;
    // The range check must come first, as a negative index would be out of bounds for the bitset.
    if (y < kFirstYear || !years_.test(static_cast<std::size_t>(y - kFirstYear))) {
      // Stops one day short of 1 January because continue still runs the loop's own step of one
      // day. The month skip below does the same.
      day = sys_days{year_month_day{ymd.year() + years{1}, January, std::chrono::day{1}}} - days{1};
      continue;
    }
    if (!months_.test(static_cast<unsigned>(ymd.month()))) {
      const year_month next = year_month{ymd.year(), ymd.month()} + months{1};
      day = sys_days{next.year() / next.month() / 1} - days{1};
      continue;
    }
    if (!day_matches(static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     weekday{day}.c_encoding())) {
      continue;
    }
    const int h0 = time_of_day / 3600, m0 = time_of_day / 60 % 60, s0 = time_of_day % 60;
    for (auto h = first_at_or_after(hours_, h0); h; h = first_at_or_after(hours_, *h + 1)) {
      // The start's minute limits only the start's hour; in later hours the search begins at
      // minute 0.
      for (auto m = first_at_or_after(minutes_, *h == h0 ? m0 : 0); m; m = first_at_or_after(minutes_, *m + 1)) {
        // With "30/20" seconds and a start of 10:00:52, nothing at or after 52 is left in minute
        // 0, so minute 1 is searched from second 0 and gives 10:01:30.
        const auto s = first_at_or_after(seconds_, *h == h0 && *m == m0 ? s0 : 0);
        if (s) return db::UtcTime{day + hours{*h} + minutes{*m} + seconds{*s}};
      }
    }
  }
}

}  // namespace tidewharf::core::scheduler
