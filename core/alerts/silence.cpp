/*
 * Turns silence windows into minutes and weekday bits and tests a local moment against them.
 * validate_silence_window does the resolving and throws on the first bad part;
 * validate_silence_windows calls it for its errors alone, while rule_is_silenced calls it for each
 * window until one covers the moment and treats a validation error as a window that doesn't apply.
 * Times run from minute 0 to 1439 and weekdays from Monday 0, which window_covers relies on.
 */
#include "core/alerts/silence.hpp"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/decimal_integer.hpp"

namespace tidewharf::core::alerts {
namespace {

constexpr int kMinutesPerDay = 1440;

std::string out_of_range(const std::string& label) { return label + " must be between 0 and 1439 minutes"; }

// An unsigned decimal of at most 32 bits with an optional leading "+"; the
// reason when it is none.
std::variant<std::uint32_t, std::string> parse_u32(std::string_view text) {
  std::uint64_t value = 0;
  std::string reason = platform::parse_unsigned(text, 0xFFFFFFFFull, value);
  if (!reason.empty()) return reason;
  return static_cast<std::uint32_t>(value);
}

// An integer is taken as minutes after midnight, a text as HH:MM. The checks run in a fixed order
// that picks the message: hour, presence of a minute, minute, then part count and ranges, so "7"
// fails as not HH:MM but "x" fails on its hour.
int time_value(const ipc::SilenceTimeSpec& spec, const std::string& label) {
  if (const auto* n = std::get_if<std::int64_t>(&spec.value)) {
    if (*n < 0 || *n >= kMinutesPerDay) throw AlertError::validation(out_of_range(label));
    return static_cast<int>(*n);
  }
  const std::string& text = std::get<std::string>(spec.value);
  std::vector<std::string_view> parts;
  std::string_view rest(text);
  while (true) {
    const auto colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // The loop pushes a part before it tests for the end, so parts[0] exists even for an empty text.
  const auto hour = parse_u32(parts[0]);
  if (const auto* reason = std::get_if<std::string>(&hour)) {
    throw AlertError::validation(label + " hour is invalid: " + *reason);
  }
  if (parts.size() < 2) throw AlertError::validation(label + " must be HH:MM");
  const auto minute = parse_u32(parts[1]);
  if (const auto* reason = std::get_if<std::string>(&minute)) {
    throw AlertError::validation(label + " minute is invalid: " + *reason);
  }
  const auto h = std::get<std::uint32_t>(hour);
  const auto m = std::get<std::uint32_t>(minute);
  if (parts.size() > 2 || m >= 60 || h > 23) throw AlertError::validation(label + " must be HH:MM");
  // Both are bounded by now, so the sum is at most 23 * 60 + 59 = 1439; "7:5" gives 425.
  return static_cast<int>(h * 60 + m);
}

// The minutes field wins over the text or integer spec, which then isn't even parsed.
int window_minute(const std::optional<std::int64_t>& minutes, const std::optional<ipc::SilenceTimeSpec>& spec,
                  const std::string& name, const char* missing) {
  if (minutes) {
    if (*minutes < 0 || *minutes >= kMinutesPerDay) throw AlertError::validation(out_of_range(name + "Minutes"));
    return static_cast<int>(*minutes);
  }
  if (spec) return time_value(*spec, name);
  throw AlertError::validation(missing);
}

std::string trim_lower(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool opens_on(const ResolvedSilenceWindow& w, int day) { return !w.weekdays || w.weekdays->test(day); }

// The start is inside and the end outside. With 22:00 to 06:00 on Friday, s is 1320 and e is 360:
// Friday 23:00 passes by m >= s, Saturday 05:59 by yesterday's bit and m < e, and Saturday 06:00
// by neither.
bool window_covers(const ResolvedSilenceWindow& w, LocalMoment now) {
  const int s = w.start_minute, e = w.end_minute, m = now.minute;
  const int yesterday = (now.weekday + 6) % 7;
  // Equal ends mean the whole day, not an empty window.
  if (s == e) return opens_on(w, now.weekday);
  if (s < e) return opens_on(w, now.weekday) && s <= m && m < e;
  if (!w.weekdays) return m >= s || m < e;
  return (opens_on(w, now.weekday) && m >= s) || (opens_on(w, yesterday) && m < e);
}

}  // namespace

LocalMoment local_moment_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  // tm_wday counts from Sunday 0, so the shift turns Sunday into 6 and Monday into 0.
  return {(local.tm_wday + 6) % 7, local.tm_hour * 60 + local.tm_min};
}

std::variant<int, std::string> parse_silence_weekday(const ipc::SilenceDaySpec& day) {
  if (const auto* n = std::get_if<std::uint8_t>(&day.value)) {
    // Sunday answers to both 0 and 7; 1 to 6 are Monday to Saturday.
    if (*n == 0 || *n == 7) return 6;
    if (*n >= 1 && *n <= 6) return *n - 1;
    return "Unsupported silence window weekday number: " + std::to_string(*n);
  }
  static const std::pair<const char*, int> kNames[] = {
      {"mon", 0},   {"monday", 0},   {"tue", 1},    {"tues", 1},   {"tuesday", 1}, {"wed", 2},
      {"wednesday", 2}, {"thu", 3},  {"thur", 3},   {"thurs", 3},  {"thursday", 3}, {"fri", 4},
      {"friday", 4}, {"sat", 5},     {"saturday", 5}, {"sun", 6},  {"sunday", 6},
  };
  const std::string name = trim_lower(std::get<std::string>(day.value));
  for (const auto& [text, index] : kNames) {
    if (name == text) return index;
  }
  return "Unsupported silence window weekday: " + name;
}

ResolvedSilenceWindow validate_silence_window(const ipc::SilenceWindow& window) {
  ResolvedSilenceWindow out;
  out.start_minute = window_minute(window.start_minutes, window.start, "silence window start",
                                   "Silence window is missing start or startMinutes");
  out.end_minute =
      window_minute(window.end_minutes, window.end, "silence window end", "Silence window is missing end or endMinutes");
  // Both lists add to one set, and the set is created only by a first day, since an empty optional
  // means every day while an empty set would mean none.
  for (const auto* list : {&window.weekdays, &window.days}) {
    for (const auto& day : *list) {
      const auto parsed = parse_silence_weekday(day);
      if (const auto* message = std::get_if<std::string>(&parsed)) throw AlertError::validation(*message);
      if (!out.weekdays) out.weekdays.emplace();
      out.weekdays->set(static_cast<std::size_t>(std::get<int>(parsed)));
    }
  }
  return out;
}

void validate_silence_windows(const std::vector<ipc::SilenceWindow>& windows) {
  for (const auto& w : windows) validate_silence_window(w);
}

bool rule_is_silenced(const std::vector<ipc::SilenceWindow>& windows, LocalMoment now) {
  for (const auto& w : windows) {
    ResolvedSilenceWindow resolved;
    try {
      resolved = validate_silence_window(w);
    } catch (const AlertError& e) {
      // A window stored before the rules tightened no longer silences; the
      // others still apply.
      if (e.kind() != AlertError::Kind::Validation) throw;
      continue;
    }
    if (window_covers(resolved, now)) return true;
  }
  return false;
}

}  // namespace tidewharf::core::alerts
