/*
 * Turns timestamp text from database columns into UTC time points and back. Reading tries the
 * forms in a fixed order, each with a fresh cursor at the start of the text, and the first that
 * matches the whole text wins. When none does, only the last attempt's reason goes on, as a string
 * or inside a decode error. Writing splits the time point into calendar and clock fields and lays
 * those out as text.
 */
#include "core/db/timestamp.hpp"

#include <cstdio>
#include <optional>

#include "core/scheduler/scheduler_error.hpp"

namespace tidewharf::core::db {
namespace {

using namespace std::chrono;

// What went wrong while reading one form, in the reader's words.
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTrailing = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

enum class Form { Rfc3339, SpaceSeparated, TSeparated };

// A cursor for one attempt at one text. A helper that succeeds has moved pos_ past what it read;
// one that fails has set error_ and does not rewind, so another form needs a new Reader.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Reads the text in one form; on failure error() tells why.
  std::optional<UtcTime> read(Form form) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day)) return fail();
    if (!separator(form) || !digits(2, hour) || !expect(':') || !digits(2, minute) || !expect(':') ||
        !digits(2, second)) {
      return fail();
    }
    std::int64_t nanos = 0;
    // The space-separated form takes no fraction, so a '.' there is left for the trailing-input
    // check.
    if (form != Form::SpaceSeparated && peek() == '.') {
      ++pos_;
      if (!fraction(nanos)) return fail();
    }
    minutes offset{0};
    if (form == Form::Rfc3339 && !zone(offset)) return fail();
    if (pos_ != s_.size()) {
      error_ = kTrailing;
      return fail();
    }
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Digits alone let 2024-02-30 through, so the calendar check has to come before the
    // conversion. Second 60 is refused as well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
      error_ = kOutOfRange;
      return fail();
    }
    // Local time minus its offset is UTC: 03:04:05+02:00 becomes 01:04:05.
    return UtcTime{sys_days{date}} + hours{hour} + std::chrono::minutes{minute} + seconds{second} +
           nanoseconds{nanos} - offset;
  }

  const char* error() const { return error_; }

 private:
  std::optional<UtcTime> fail() { return std::nullopt; }

  // The cast keeps a byte of 0xFF from reading as -1, which stands for the end of the text.
  int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }

  bool missing() {
    if (pos_ >= s_.size()) {
      error_ = kTooShort;
      return true;
    }
    return false;
  }

  bool expect(char c) {
    if (missing()) return false;
    if (s_[pos_] != c) {
      error_ = kInvalid;
      return false;
    }
    ++pos_;
    return true;
  }

  // Takes exactly `count` digits, so a month written as "5-" fails on the '-'.
  bool digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (missing()) return false;
      const char c = s_[pos_];
      if (c < '0' || c > '9') {
        error_ = kInvalid;
        return false;
      }
      out = out * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }

  // One or more digits; those past the ninth only need to be digits.
  bool fraction(std::int64_t& nanos) {
    int count = 0;
    nanos = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      if (count < 9) nanos = nanos * 10 + (s_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) {
      if (!missing()) error_ = kInvalid;
      return false;
    }
    // Scales a short fraction to nanoseconds: ".25" is read as 25, and seven more factors of ten
    // make it 250000000.
    for (int i = count; i < 9; ++i) nanos *= 10;
    return true;
  }

  // The RFC 3339 form also takes a space or a small 't', so "2024-01-02 03:04:05Z" is read by it.
  bool separator(Form form) {
    if (missing()) return false;
    const char c = s_[pos_];
    const bool ok = form == Form::Rfc3339          ? (c == 'T' || c == 't' || c == ' ')
                    : form == Form::SpaceSeparated ? c == ' '
                                                   : c == 'T';
    if (!ok) {
      error_ = kInvalid;
      return false;
    }
    ++pos_;
    return true;
  }

  bool zone(minutes& offset) {
    if (missing()) return false;
    const char c = s_[pos_];
    if (c == 'Z' || c == 'z') {
      ++pos_;
      return true;
    }
    if (c != '+' && c != '-') {
      error_ = kInvalid;
      return false;
    }
    ++pos_;
    int h = 0, m = 0;
    if (!digits(2, h) || !expect(':') || !digits(2, m)) return false;
    if (h > 23 || m > 59) {
      error_ = kOutOfRange;
      return false;
    }
    // The sign covers hours and minutes together: "-01:30" is -90 minutes. For 'Z' the caller's
    // zero stays.
    offset = minutes{(c == '-' ? -1 : 1) * (h * 60 + m)};
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  const char* error_ = kInvalid;
};

struct Fields {
  int year;
  unsigned month, day;
  long hour, minute, second;
  std::int64_t nanos;
};

// Rounds down rather than towards zero, so times before 1970 still give non-negative clock fields:
// half a second before the epoch is 23:59:59 with 500000000 ns on 1969-12-31.
Fields split(UtcTime t) {
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const auto in_day = t - day;
  const auto secs = floor<seconds>(in_day);
  return {int(ymd.year()),        unsigned(ymd.month()),     unsigned(ymd.day()),
          long(secs.count() / 3600), long(secs.count() / 60 % 60), long(secs.count() % 60),
          (in_day - secs).count()};
}

}  // namespace

std::optional<UtcTime> read_timestamp_column(std::string_view text, std::string& reason) {
  for (Form form : {Form::Rfc3339, Form::SpaceSeparated}) {
    if (auto t = Reader(text).read(form)) return *t;
  }
  // Kept by name because its error is the one reported. A bad offset such as "+2:00" after a
  // T-separated time therefore comes out as trailing input, not as invalid characters.
  Reader last(text);
  if (auto t = last.read(Form::TSeparated)) return *t;
  reason = last.error();
  return std::nullopt;
}

UtcTime parse_timestamp_column(std::string_view text) {
  std::string reason;
  if (auto t = read_timestamp_column(text, reason)) return *t;
  throw scheduler::SchedulerError::decode("timestamp", reason);
}

namespace {

// `width` digits of a value below 10 to the `width`, zeros in front.
void append_fixed(std::string& out, std::int64_t value, int width) {
  // Nine digits is the widest field written, the nanoseconds; a larger width would overrun the
  // array.
  char digits[9];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// Written digit by digit: a long series writes one per row. The clock's
// range (years 1677 to 2262) always has four-digit years.
void append_without_offset(std::string& out, UtcTime t) {
  const Fields f = split(t);
  append_fixed(out, f.year, 4);
  out.push_back('-');
  append_fixed(out, f.month, 2);
  out.push_back('-');
  append_fixed(out, f.day, 2);
  out.push_back('T');
  append_fixed(out, f.hour, 2);
  out.push_back(':');
  append_fixed(out, f.minute, 2);
  out.push_back(':');
  append_fixed(out, f.second, 2);
  if (f.nanos == 0) return;
  out.push_back('.');
  // Tries the coarsest unit first: 120000000 ns is written as 120, while 123456700 ns is no whole
  // number of microseconds and takes all nine digits.
  if (f.nanos % 1'000'000 == 0) {
    append_fixed(out, f.nanos / 1'000'000, 3);
  } else if (f.nanos % 1'000 == 0) {
    append_fixed(out, f.nanos / 1'000, 6);
  } else {
    append_fixed(out, f.nanos, 9);
  }
}

}  // namespace

std::string format_rfc3339_utc(UtcTime t) {
  std::string out;
  append_without_offset(out, t);
  out += "+00:00";
  return out;
}

std::string format_rfc3339_utc_z(UtcTime t) {
  std::string out;
  append_without_offset(out, t);
  out.push_back('Z');
  return out;
}

// The fraction is dropped, not rounded, so .999 stays within its second.
std::string format_sqlite_utc(UtcTime t) {
  const Fields f = split(t);
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld", f.year, f.month, f.day,
                              f.hour, f.minute, f.second);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace tidewharf::core::db
