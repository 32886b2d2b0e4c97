/*
 * Checks reading, writing and ageing of Kubernetes times. Input texts go through the at() helper
 * or parse_rfc3339 into an Instant of seconds and nanoseconds, and the tests compare that value or
 * the text made from it by format_timestamp, compact_utc_digits and format_k8s_age. The age tests
 * pass their own "now", so those results do not depend on the clock.
 */
#include "core/k8s/time.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::at;


// An offset is subtracted to reach UTC, so 10:00 at +02:00 equals 08:00Z. A space or a lower-case
// "t" may stand between date and time, and a lower-case "z" is accepted.
TEST(Rfc3339, ReadsOffsetsSeparatorsAndFractions) {
  EXPECT_EQ(at("2024-05-01T10:00:00+02:00"), at("2024-05-01T08:00:00Z"));
  EXPECT_EQ(at("2024-05-01 08:00:00z"), at("2024-05-01t08:00:00Z"));
  EXPECT_EQ(at("1970-01-01T00:00:00Z"), (Instant{0, 0}));
  EXPECT_EQ(at("2024-05-01T10:00:00.123456789Z").nanos, 123456789u);
  // The offset moves only the seconds; the half second stays 500000000 ns.
  EXPECT_EQ(at("2024-05-01T10:00:00.5-00:30").nanos, 500000000u);
  // A leap day: 2024-01-01 is 1704067200, and 59 days of 86400 s more give this value.
  EXPECT_EQ(at("2024-02-29T00:00:00Z").seconds, 1709164800);
}

// The failure texts are compared exactly, so rewording one in the parser breaks this test. A field
// outside its own range (month 13, hour 24) is reported differently from fields that are each in
// range but form no real date, such as 29 February 2023.
TEST(Rfc3339, FailuresNameWhatWentWrong) {
  const struct {
    const char* text;
    const char* failure;
  } cases[] = {
      {"2024-05-01", "premature end of input"},
      {"", "premature end of input"},
      {"2024-05-01T10:00:00", "premature end of input"},
      {"2024-05-01T10:00", "premature end of input"},
      {"2024-05-01X10:00:00Z", "input contains invalid characters"},
      {"2024/05/01T10:00:00Z", "input contains invalid characters"},
      {"2024-05-01T10:00:00Zjunk", "trailing input"},
      {"2024-13-01T10:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2023-02-29T10:00:00Z", "no possible date and time matching input"},
      {"2024-04-31T10:00:00Z", "no possible date and time matching input"},
  };
  for (const auto& c : cases) {
    const auto r = parse_rfc3339(c.text);
    // ASSERT stops the test here on a successful parse; the std::get below would otherwise throw
    // on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
    EXPECT_EQ(std::get<std::string>(r), c.failure) << c.text;
  }
}

// Output is in UTC with "+00:00", and the fraction takes the shortest of none, three, six or nine
// digits that loses nothing: .5 becomes .500, .000120 keeps six digits, and .000 disappears.
TEST(Timestamp, OffsetZeroAndFractionOfThreeSixOrNineDigits) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+00:00"},
      {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00+00:00"},
      {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500+00:00"},
      {"2024-05-01T10:00:00.000120Z", "2024-05-01T10:00:00.000120+00:00"},
      {"2024-05-01T10:00:00.000000001Z", "2024-05-01T10:00:00.000000001+00:00"},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00+00:00"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59+00:00"},
      {"0001-02-03T04:05:06.07Z", "0001-02-03T04:05:06.070+00:00"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_timestamp(at(c.in)), c.out) << c.in;
  // The 14 digits drop the fraction without rounding: 30.9 s gives 30.
  EXPECT_EQ(compact_utc_digits(at("2024-05-01T10:20:30.9Z")), "20240501102030");
}

// The error text must name the offending member, so that a bad object can be traced. An object
// with no creation time is not an error for object_age, which answers "Unknown".
TEST(Timestamp, TimeMemberOfTheWrongKindIsADecodeError) {
  const auto object = nlohmann::json::parse(R"({"metadata":{"creationTimestamp":"yesterday"}})");
  const auto e = error::core_error_of([&] { creation_timestamp(Field(object)); });
  EXPECT_EQ(e.code(), "other_error");
  EXPECT_NE(std::string(e.what()).find("creationTimestamp"), std::string::npos) << e.what();
  EXPECT_EQ(object_age(Field(nlohmann::json::object())), "Unknown");
}

TEST(Age, TextBySeconds) {
  const Instant now = at("2024-05-10T00:00:00Z");
  const struct {
    // Seconds before now; the negative row is a time ahead of now, which still reads "<1m".
    std::int64_t ago;
    const char* text;
  } cases[] = {{0, "<1m"},       {59, "<1m"},     {60, "1m"},     {3599, "59m"},      {3600, "1h"},
               {86399, "23h"},   {86400, "1d"},   {172799, "1d"}, {400 * 86400, "400d"}, {-600, "<1m"}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_k8s_age(format_timestamp(Instant{now.seconds - c.ago, 0}), now), c.text) << c.ago;
  }
  // 59.9 s counts as 59 s; half a second ahead counts as none.
  EXPECT_EQ(format_k8s_age("2024-05-09T23:59:00.1Z", now), "<1m");
  // One second later the gap is 60.9 s, which counts as 60 s and so reaches the first minute.
  EXPECT_EQ(format_k8s_age("2024-05-09T23:59:00.1Z", Instant{now.seconds + 1, 0}), "1m");
  // 02:00 at +02:00 is midnight UTC, the same instant as now, so 7200 s later it is two hours old.
  EXPECT_EQ(format_k8s_age("2024-05-10 02:00:00+02:00", Instant{now.seconds + 7200, 0}), "2h");
  // Text that does not parse gives "Unknown" instead of an error.
  for (const char* bad : {"", "2024-05-01", "2024-05-01T10:00:00"}) EXPECT_EQ(format_k8s_age(bad, now), "Unknown");
}

}  // namespace
}  // namespace tidewharf::core::k8s
