/*
 * Reads and writes RFC 3339 times and turns them into short ages. Text goes through a cursor that
 * throws a fixed message at the first fault; parse_rfc3339 catches it and returns it as a value,
 * so callers choose between the reason, an empty optional and a decode error. Dates become day
 * counts and back by integer arithmetic, without the C library's time zone state. An Instant keeps
 * its nanos as a forward fraction even before 1970, which the comparisons and the formatter rely
 * on.
 */
#include "core/k8s/time.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::k8s {
namespace {

constexpr std::string_view out_of_range = "input is out of range";
constexpr std::string_view impossible = "no possible date and time matching input";
constexpr std::string_view invalid = "input contains invalid characters";
constexpr std::string_view too_short = "premature end of input";
constexpr std::string_view too_long = "trailing input";

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end. For 1970-01-01, y becomes 1969.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted to round down. An era is 400
  // years, or 146097 days, after which the calendar repeats.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // From March on, each five months have 153 days, which gives the day of the year without a
  // table. January 1 has month index 10: (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01: 4 * 146097 + 135080 - 719468 =
  // 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The inverse of days_from_civil, with the same March-based years and 400-year eras.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399, not a 401st year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the following civil year, undoing the shift.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; the parser checks the range first.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// A reading position over the text. A fault is thrown as a string_view of one of the constants
// above, and parse_rfc3339 catches exactly that type.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly n digits.
  unsigned digits(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) {
      // The end is tested before the character, so a text cut short and a wrong character give
      // different messages.
      if (pos_ == text_.size()) throw std::string_view(too_short);
      const char c = text_[pos_];
      if (c < '0' || c > '9') throw std::string_view(invalid);
      v = v * 10 + static_cast<unsigned>(c - '0');
      ++pos_;
    }
    return v;
  }
  void expect(char c) {
    if (pos_ == text_.size()) throw std::string_view(too_short);
    if (text_[pos_] != c) throw std::string_view(invalid);
    ++pos_;
  }
  bool at_end() const { return pos_ == text_.size(); }
  // Neither peek nor skip checks for the end; call at_end first.
  char peek() const { return text_[pos_]; }
  void skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The shape of the whole text is read before the date and time ranges are checked, so "2024-13-01"
// fails as cut short, not as out of range.
Instant parse_or_throw(std::string_view text) {
  Cursor c(text);
  const unsigned year = c.digits(4);
  c.expect('-');
  const unsigned month = c.digits(2);
  c.expect('-');
  const unsigned day = c.digits(2);
  if (c.at_end()) throw std::string_view(too_short);
  const char sep = c.peek();
  if (sep != 'T' && sep != 't' && sep != ' ') throw std::string_view(invalid);
  c.skip();
  const unsigned hour = c.digits(2);
  c.expect(':');
  const unsigned minute = c.digits(2);
  c.expect(':');
  unsigned second = c.digits(2);
  std::uint32_t nanos = 0;
  if (!c.at_end() && c.peek() == '.') {
    c.skip();
    int count = 0;
    std::uint32_t scale = 100000000;
    while (!c.at_end() && c.peek() >= '0' && c.peek() <= '9') {
      // The first digit is worth 100000000 ns, so ".5" gives 500000000. Digits after the ninth are
      // read but dropped, without rounding.
      if (count < 9) nanos += static_cast<std::uint32_t>(c.peek() - '0') * scale;
      scale /= 10;
      ++count;
      c.skip();
    }
    if (count == 0) throw std::string_view(c.at_end() ? too_short : invalid);
  }
  if (c.at_end()) throw std::string_view(too_short);
  std::int64_t offset = 0;
  const char z = c.peek();
  if (z == 'Z' || z == 'z') {
    c.skip();
  } else if (z == '+' || z == '-') {
    c.skip();
    const unsigned oh = c.digits(2);
    c.expect(':');
    const unsigned om = c.digits(2);
    if (oh > 23 || om > 59) throw std::string_view(out_of_range);
    // At most 23:59, so 86340 seconds either way; "+02:00" gives 7200.
    offset = (z == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
  } else {
    throw std::string_view(invalid);
  }
  if (!c.at_end()) throw std::string_view(too_long);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    throw std::string_view(out_of_range);
  }
  // Day 32 was already out of range; February 30 gets here and is called impossible.
  if (day > days_in_month(year, month)) throw std::string_view(impossible);
  // A leap second is the last second of its minute, held past its end.
  std::int64_t extra = 0;
  // Accepted in any minute. 23:59:60 gives the same instant as 00:00:00 of the next day.
  if (second == 60) {
    second = 59;
    extra = 1;
  }
  const std::int64_t local = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + extra;
  // Local time east of UTC is ahead, so a positive offset is subtracted: 10:00 at +02:00 is 08:00
  // UTC.
  return Instant{local - offset, nanos};
}

}  // namespace

Instant instant_from(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t s = ns / 1000000000;
  std::int64_t rest = ns % 1000000000;
  // Half a second before 1970 divides to 0 and -500000000; borrowing a second makes it -1 and
  // 500000000, keeping nanos in 0 to 999999999.
  if (rest < 0) {
    rest += 1000000000;
    --s;
  }
  return Instant{s, static_cast<std::uint32_t>(rest)};
}

Instant now_utc() { return instant_from(std::chrono::system_clock::now()); }

std::variant<Instant, std::string> parse_rfc3339(std::string_view text) {
  try {
    return parse_or_throw(text);
  } catch (std::string_view failure) {
    return std::string(failure);
  }
}

std::optional<Instant> try_parse_rfc3339(std::string_view text) {
  auto r = parse_rfc3339(text);
  if (auto* t = std::get_if<Instant>(&r)) return *t;
  return std::nullopt;
}

namespace {

// `width` decimal digits of v, zero-padded, at out.
char* put_digits(char* out, std::uint32_t v, int width) {
  // Filled from the right; digits beyond the width are lost, so v must fit.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

}  // namespace

// Written by hand: a followed log formats the time of every line.
std::string format_timestamp(const Instant& t) {
  // Rounds down for times before 1970: second -1 is day -1 with 86399 seconds left, or 23:59:59 on
  // 1969-12-31.
  const std::int64_t days = t.seconds >= 0 ? t.seconds / 86400 : (t.seconds - 86399) / 86400;
  const std::int64_t secs = t.seconds - days * 86400;
  const Civil c = civil_from_days(days);
  char buf[64];
  char* at = buf;
  if (c.year >= 0 && c.year <= 9999) {
    at = put_digits(at, static_cast<std::uint32_t>(c.year), 4);
  } else {
    // Reached for years outside 0000 to 9999, which an offset can cause at the ends of the range.
    at += std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(c.year));
  }
  *at++ = '-';
  at = put_digits(at, c.month, 2);
  *at++ = '-';
  at = put_digits(at, c.day, 2);
  *at++ = 'T';
  at = put_digits(at, static_cast<std::uint32_t>(secs / 3600), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<std::uint32_t>(secs / 60 % 60), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<std::uint32_t>(secs % 60), 2);
  if (t.nanos != 0) {
    int digits = 9;
    std::uint32_t fraction = t.nanos;
    // Picks the shortest of 3, 6 or 9 digits that loses nothing: 250000000 ns is ".250", 1000 ns
    // is ".000001" and 1500 ns needs all nine.
    if (t.nanos % 1000000 == 0) {
      digits = 3;
      fraction /= 1000000;
    } else if (t.nanos % 1000 == 0) {
      digits = 6;
      fraction /= 1000;
    }
    *at++ = '.';
    at = put_digits(at, fraction, digits);
  }
  static constexpr std::string_view utc = "+00:00";
  at = std::copy(utc.begin(), utc.end(), at);
  return std::string(buf, at);
}

// Missing text is no error, but text that does not parse throws, naming the field and the parser's
// reason.
std::optional<Instant> instant_member(const Field& f) {
  const auto text = f.str();
  if (!text) return std::nullopt;
  auto parsed = parse_rfc3339(*text);
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    throw error::CoreApiError::other("failed to decode Kubernetes object: `" + std::string(f.name()) +
                                     "` is not a date-time: " + *failure);
  }
  return std::get<Instant>(parsed);
}

std::optional<std::string> timestamp_member(const Field& f) {
  const auto t = instant_member(f);
  if (!t) return std::nullopt;
  return format_timestamp(*t);
}

std::string format_k8s_age(std::string_view timestamp) { return format_k8s_age(timestamp, now_utc()); }

std::string format_k8s_age(std::string_view timestamp, const Instant& now) {
  const auto then = try_parse_rfc3339(timestamp);
  if (!then) return "Unknown";
  // Whole seconds, truncated toward zero.
  std::int64_t s = now.seconds - then->seconds;
  const std::int64_t dn = static_cast<std::int64_t>(now.nanos) - static_cast<std::int64_t>(then->nanos);
  // A borrowed second: from 0.5 to 60.2 the difference of seconds is 60, but only 59 whole seconds
  // have passed.
  if (s > 0 && dn < 0) --s;
  if (s < 0 && dn > 0) ++s;
  // Times in the future are negative and land here too. Larger units round down, so 3599 seconds
  // is "59m" and 86399 is "23h".
  if (s <= 59) return "<1m";
  if (s < 3600) return std::to_string(s / 60) + "m";
  if (s < 86400) return std::to_string(s / 3600) + "h";
  return std::to_string(s / 86400) + "d";
}

std::optional<std::string> creation_timestamp(const Field& object) {
  return timestamp_member(object["metadata"]["creationTimestamp"]);
}

// Only an absent creation time gives "Unknown" at this point; a malformed one throws from
// creation_timestamp.
std::string object_age(const Field& object) {
  const auto ts = creation_timestamp(object);
  return ts ? format_k8s_age(*ts) : "Unknown";
}

std::string compact_utc_digits(const Instant& t) {
  // Dropping the nanos avoids a fraction, and the first 19 characters end at the seconds, leaving
  // out the digits of "+00:00". "2024-05-01T10:00:00" becomes "20240501100000".
  const std::string ts = format_timestamp(Instant{t.seconds, 0});
  std::string out;
  for (const char c : ts.substr(0, 19)) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

}  // namespace tidewharf::core::k8s
