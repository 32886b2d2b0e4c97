/*
 * Checks timestamp reading and writing against fixed tables of cases. Expected times are built
 * from calendar fields by a small helper, so they do not depend on the parser under test. The
 * writing cases are also read back, which ties both directions together.
 */
#include "core/db/timestamp.hpp"

#include <gtest/gtest.h>

#include "core/scheduler/scheduler_error.hpp"

namespace tidewharf::core::db {
namespace {

using namespace std::chrono;

UtcTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds frac = {}) {
  return UtcTime{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + frac;
}

// The offset cases go both ways, and the last one moves the UTC time back into the previous day
// and year.
TEST(DbTimestamp, ReadsTheThreeForms) {
  struct Case {
    std::string text;
    UtcTime expected;
  } cases[] = {
      {"2024-01-02 03:04:05", utc(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02T03:04:05", utc(2024, 1, 2, 3, 4, 5)},
      {"2024-01-02T03:04:05.250", utc(2024, 1, 2, 3, 4, 5, milliseconds{250})},
      {"2024-01-02T03:04:05+02:00", utc(2024, 1, 2, 1, 4, 5)},
      {"2024-01-02T03:04:05-01:30", utc(2024, 1, 2, 4, 34, 5)},
      {"2024-05-06T07:08:09.123456789+00:00", utc(2024, 5, 6, 7, 8, 9, nanoseconds{123456789})},
      {"2024-05-06T07:08:09Z", utc(2024, 5, 6, 7, 8, 9)},
      {"2024-01-01T00:30:00+01:00", utc(2023, 12, 31, 23, 30, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_column(c.text), c.expected) << c.text;
}

// Each reason is the one from the T-separated form, tried last: " extra" is trailing input because
// that form has already matched everything before it.
TEST(DbTimestamp, RefusesOtherTextWithTheDecodeError) {
  struct Case {
    std::string text, reason;
  } cases[] = {
      {"2024/01/02", "input contains invalid characters"},
      {"2024-01-02", "premature end of input"},
      {"2024-01-02T03:04:05.", "premature end of input"},
      {"2024-01-02T03:04:05 extra", "trailing input"},
      {"2024-02-30T03:04:05", "input is out of range"},
      {"", "premature end of input"},
  };
  for (const auto& c : cases) {
    try {
      parse_timestamp_column(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const scheduler::SchedulerError& e) {
      // A wrong kind ends the test here, before decode_info() is dereferenced.
      ASSERT_EQ(e.kind(), scheduler::SchedulerError::Kind::Decode);
      EXPECT_EQ(e.decode_info()->field, "timestamp");
      EXPECT_EQ(e.decode_info()->reason, c.reason) << c.text;
    }
  }
}

// The 1969 case needs the fields rounded down before the epoch, and the 2262 case lies within a
// second of the latest time that 64-bit nanoseconds can hold.
TEST(DbTimestamp, WritesRfc3339WithTheShortestExactFraction) {
  struct Case {
    UtcTime t;
    std::string text;
  } cases[] = {
      {utc(2024, 5, 6, 7, 8, 9), "2024-05-06T07:08:09+00:00"},
      {utc(2024, 5, 6, 7, 8, 9, milliseconds{120}), "2024-05-06T07:08:09.120+00:00"},
      {utc(2024, 5, 6, 7, 8, 9, microseconds{123456}), "2024-05-06T07:08:09.123456+00:00"},
      {utc(2024, 5, 6, 7, 8, 9, nanoseconds{123456700}), "2024-05-06T07:08:09.123456700+00:00"},
      {utc(1969, 12, 31, 23, 59, 59, milliseconds{500}), "1969-12-31T23:59:59.500+00:00"},
      {utc(2262, 4, 11, 23, 47, 16, nanoseconds{1}), "2262-04-11T23:47:16.000000001+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339_utc(c.t), c.text);
    EXPECT_EQ(parse_timestamp_column(c.text), c.t);
    // Both writers differ only in the ending, so the six characters of "+00:00" are swapped for
    // "Z".
    EXPECT_EQ(format_rfc3339_utc_z(c.t), c.text.substr(0, c.text.size() - 6) + "Z");
  }
  EXPECT_EQ(format_sqlite_utc(utc(2024, 5, 6, 7, 8, 9, milliseconds{999})), "2024-05-06 07:08:09");
}

}  // namespace
}  // namespace tidewharf::core::db
