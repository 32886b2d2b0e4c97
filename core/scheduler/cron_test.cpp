/*
 * Checks the cron parser and its search for the next time through two tables. The first pairs an
 * expression and a base time with the expected result or "none"; the second pairs malformed
 * expressions with the exact message of the error. Each failure prints its expression, so a broken
 * row can be found.
 */
#include "core/scheduler/cron.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::scheduler {
namespace {

db::UtcTime utc(const char* text) { return db::parse_timestamp_column(text); }

// Parses afresh for each row and turns a missing result into "none", so both outcomes compare as
// text.
std::string next_text(const char* expression, const char* after) {
  const auto next = CronSchedule::parse(expression).next_after(utc(after));
  return next ? db::format_rfc3339_utc_z(*next) : "none";
}

TEST(Cron, NextTimes) {
  struct Case {
    const char* expression;
    const char* after;
    const char* next;
  };
  // 6 March 2026 is a Friday, so "mon-fri" at 09:00 from that very second crosses the weekend to
  // Monday the 9th. "58/59" reaches only second 58, as 58 + 59 is past the field's end, and
  // therefore moves on a full minute.
  const Case cases[] = {
      // Strictly after: a base on a matching second moves on.
      {"0 0 3 * * *", "2026-03-01 03:00:00", "2026-03-02T03:00:00Z"},
      {"0 0 3 * * *", "2026-03-01T02:59:59.500", "2026-03-01T03:00:00Z"},
      {"*/15 * * * * *", "2026-03-01 10:00:14", "2026-03-01T10:00:15Z"},
      {"5,10-12 * * * * *", "2026-03-01 10:00:10", "2026-03-01T10:00:11Z"},
      {"30/20 * * * * *", "2026-03-01 10:00:51", "2026-03-01T10:01:30Z"},
      {"0 0 12-18/3 * * *", "2026-03-01 12:00:00", "2026-03-01T15:00:00Z"},
      // The largest step there is: the start, then the field's last value.
      {"0/59 * * * * *", "2026-03-01 10:00:00", "2026-03-01T10:00:59Z"},
      {"58/59 * * * * *", "2026-03-01 10:00:58", "2026-03-01T10:01:58Z"},
      // Across a month end, a year end and into a leap day.
      {"0 0 0 31 * *", "2026-04-01 00:00:00", "2026-05-31T00:00:00Z"},
      {"0 30 23 * * *", "2026-12-31 23:30:00", "2027-01-01T23:30:00Z"},
      {"0 0 0 29 FEB *", "2026-01-01 00:00:00", "2028-02-29T00:00:00Z"},
      {"0 0 0 29 2 * 2032-2040", "2028-03-01 00:00:00", "2032-02-29T00:00:00Z"},
      // Both day fields restricted: a day must match both.
      {"0 0 0 13 * FRI", "2026-01-01 00:00:00", "2026-02-13T00:00:00Z"},
      {"0 0 9 ? * mon-fri", "2026-03-06 09:00:00", "2026-03-09T09:00:00Z"},
      {"0 0 0 * * 7", "2026-03-02 00:00:00", "2026-03-08T00:00:00Z"},
      {"0 0 0 1 JAN * 2030", "2026-03-01 00:00:00", "2030-01-01T00:00:00Z"},
      {"@hourly", "2026-03-01 10:59:59", "2026-03-01T11:00:00Z"},
      {"@weekly", "2026-03-01 00:00:00", "2026-03-08T00:00:00Z"},
      {"@yearly", "2026-03-01 00:00:00", "2027-01-01T00:00:00Z"},
      // No later time at all.
      {"0 0 0 1 1 * 2025", "2026-03-01 00:00:00", "none"},
      {"0 0 0 30 FEB *", "2026-03-01 00:00:00", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(next_text(c.expression, c.after), c.next) << c.expression << " after " << c.after;
}

TEST(Cron, RefusesMalformedExpressions) {
  struct Case {
    const char* expression;
    const char* message;
  };
  // The two kinds of step message differ by where the number fails: 2147483647 still fits an int
  // and is refused by the field's limit, while 99999999999 does not fit and is refused as
  // unreadable. "?" in the seconds field is read as a value, since only the day fields take it.
  const Case cases[] = {
      {"0 0 * * *", "expected 6 or 7 fields (seconds first), got 5"},
      {"", "expected 6 or 7 fields (seconds first), got 0"},
      {"0 0 0 * * * * *", "expected 6 or 7 fields (seconds first), got 8"},
      {"60 * * * * *", "value 60 outside 0-59 in the seconds field"},
      {"0 0 24 * * *", "value 24 outside 0-23 in the hours field"},
      {"0 0 0 0 * *", "value 0 outside 1-31 in the day of month field"},
      {"0 0 0 * FOO *", "invalid value 'FOO' in the month field"},
      {"*/0 * * * * *", "invalid step '0' in the seconds field"},
      {"59/2147483647 * * * * *", "step 2147483647 outside 1-59 in the seconds field"},
      {"0 0 0 1 1 * 2099/2147483647", "step 2147483647 outside 1-2099 in the year field"},
      {"0 0 0 1 1 * 1970/99999999999", "invalid step '99999999999' in the year field"},
      {"10-5 * * * * *", "range '10-5' runs backwards in the seconds field"},
      {"1,,2 * * * * *", "empty list item in the seconds field"},
      {"? * * * * *", "invalid value '?' in the seconds field"},
      {"0 0 0 1 1 * 1969", "value 1969 outside 1970-2099 in the year field"},
      {"@sometimes", "unknown shorthand '@sometimes'"},
  };
  for (const auto& c : cases) {
    try {
      CronSchedule::parse(c.expression);
      // Reached only when parse accepted the expression; without it such a row would pass
      // unnoticed.
      ADD_FAILURE() << c.expression << " parsed";
    } catch (const CronParseError& e) {
      // Compares the whole text, so rewording a message in the parser means changing its row here.
      EXPECT_STREQ(e.what(), c.message) << c.expression;
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::scheduler
