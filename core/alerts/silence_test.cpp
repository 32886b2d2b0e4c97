/*
 * Pins how silence windows are resolved and tested, with fixed weekday and minute pairs instead of
 * the clock so the results don't depend on when or where they run. The helpers build windows from
 * texts and turn a validation into its message, or "valid" when it passes. The tests go through
 * the public functions: coverage by rule_is_silenced, messages and merged days by
 * validate_silence_window, and weekday names by parse_silence_weekday.
 */
#include "core/alerts/silence.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::alerts {
namespace {

using ipc::SilenceDaySpec;
using ipc::SilenceTimeSpec;
using ipc::SilenceWindow;

// Indexes of ResolvedSilenceWindow's weekday bits, Monday 0, not the numbers a SilenceDaySpec
// carries.
constexpr int kMon = 0, kFri = 4, kSat = 5, kSun = 6;

int at(int h, int m) { return h * 60 + m; }

SilenceWindow texts(std::string start, std::string end, std::vector<SilenceDaySpec> days = {}) {
  SilenceWindow w;
  w.start = SilenceTimeSpec{std::move(start)};
  w.end = SilenceTimeSpec{std::move(end)};
  w.weekdays = std::move(days);
  return w;
}

// Catches AlertError alone, so another exception type fails the test instead of passing as a
// message.
std::string silence_failure(const SilenceWindow& w) {
  try {
    validate_silence_window(w);
  } catch (const AlertError& e) {
    return e.what();
  }
  return "valid";
}

TEST(SilenceWindows, OvernightWindowBelongsToTheDayItOpens) {
  // 1320 to 360, open on Friday. The early Friday case is the tail of Thursday's opening and
  // Saturday 23:00 would be a new opening on Saturday, so neither is silenced.
  const std::vector<SilenceWindow> fri{texts("22:00", "06:00", {SilenceDaySpec{std::string("fri")}})};
  struct Case {
    int day, minute;
    bool silenced;
  } cases[] = {
      {kFri, at(23, 0), true},  {kSat, at(5, 59), true},  {kSat, at(6, 0), false},
      {kSat, at(23, 0), false}, {kFri, at(5, 0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule_is_silenced(fri, {c.day, c.minute}), c.silenced) << c.day << " " << c.minute;
  }
  // Without days the tail after midnight holds on Monday too, as each day counts as open.
  const std::vector<SilenceWindow> daily{texts("22:00", "06:00")};
  EXPECT_TRUE(rule_is_silenced(daily, {kMon, at(22, 0)}));
  EXPECT_TRUE(rule_is_silenced(daily, {kMon, at(5, 59)}));
  EXPECT_FALSE(rule_is_silenced(daily, {kMon, at(6, 0)}));
}

TEST(SilenceWindows, WholeDayWindowsAndDayLists) {
  SilenceWindow all;
  all.start_minutes = 0;
  all.end_minutes = 0;
  EXPECT_TRUE(rule_is_silenced({all}, {kMon, at(12, 0)}));
  // Number 6 is Saturday, index 5, because the numbers start at Monday 1. The equal ends then
  // cover that Saturday from 00:00 on and stop before Sunday 00:00.
  all.days = {SilenceDaySpec{std::uint8_t{6}}};
  EXPECT_TRUE(rule_is_silenced({all}, {kSat, at(0, 0)}));
  EXPECT_FALSE(rule_is_silenced({all}, {kSun, at(0, 0)}));
  auto two = texts("09:00", "10:00", {SilenceDaySpec{std::string("mon")}});
  // Monday in one list and Tuesday in the other must merge to bits 0 and 1.
  two.days = {SilenceDaySpec{std::string("tue")}};
  const auto resolved = validate_silence_window(two);
  ASSERT_TRUE(resolved.weekdays);
  EXPECT_EQ(resolved.weekdays->to_ulong(), 0b11u);
  // A window that no longer validates is skipped, never silencing.
  SilenceWindow broken;
  broken.start_minutes = 5000;
  broken.end_minutes = 1;
  EXPECT_FALSE(rule_is_silenced({broken}, {kMon, at(0, 2)}));
  EXPECT_FALSE(rule_is_silenced({}, {kMon, 0}));
}

TEST(SilenceWindows, ValidationMessages) {
  SilenceWindow minutes_win;
  minutes_win.start_minutes = 60;
  // A text that can't parse must do no harm once start_minutes is set, since it is never read.
  minutes_win.start = SilenceTimeSpec{std::string("garbage")};
  minutes_win.end_minutes = 61;
  EXPECT_EQ(silence_failure(minutes_win), "valid");

  const std::string range = " must be between 0 and 1439 minutes";
  auto with_minutes = [](std::int64_t start) {
    SilenceWindow w;
    w.start_minutes = start;
    w.end_minutes = 0;
    return w;
  };
  // The empty end text is replaced on the next line by 1440, the first integer out of range.
  SilenceWindow end_int = texts("00:00", "");
  end_int.end = SilenceTimeSpec{std::int64_t{1440}};
  SilenceWindow only_end;
  only_end.end = SilenceTimeSpec{std::string("01:00")};
  SilenceWindow only_start;
  only_start.start = SilenceTimeSpec{std::string("01:00")};
  const std::string p = "alert validation: ";
  struct Case {
    SilenceWindow w;
    std::string message;
  } cases[] = {
      {with_minutes(1440), p + "silence window startMinutes" + range},
      {with_minutes(-1), p + "silence window startMinutes" + range},
      {end_int, p + "silence window end" + range},
      {texts("24:00", "01:00"), p + "silence window start must be HH:MM"},
      {texts("07:60", "01:00"), p + "silence window start must be HH:MM"},
      {texts("7", "01:00"), p + "silence window start must be HH:MM"},
      {texts("1:2:3", "01:00"), p + "silence window start must be HH:MM"},
      {texts("7:", "01:00"), p + "silence window start minute is invalid: cannot parse integer from empty string"},
      {texts(" 7:00", "01:00"), p + "silence window start hour is invalid: invalid digit found in string"},
      {texts("+", "01:00"), p + "silence window start hour is invalid: invalid digit found in string"},
      {texts("7:+", "01:00"), p + "silence window start minute is invalid: invalid digit found in string"},
      {texts(":00", "01:00"), p + "silence window start hour is invalid: cannot parse integer from empty string"},
      {texts("99999999999:00", "01:00"),
       p + "silence window start hour is invalid: number too large to fit in target type"},
      {only_end, p + "Silence window is missing start or startMinutes"},
      {only_start, p + "Silence window is missing end or endMinutes"},
      {texts("7:5", "01:00", {SilenceDaySpec{std::uint8_t{8}}}), p + "Unsupported silence window weekday number: 8"},
      {texts("7:5", "01:00", {SilenceDaySpec{std::string(" Someday ")}}),
       p + "Unsupported silence window weekday: someday"},
  };
  for (const auto& c : cases) EXPECT_EQ(silence_failure(c.w), c.message);
  // 7 * 60 + 5 = 425: single digits are allowed, and so is the plus sign on the end's hour.
  EXPECT_EQ(validate_silence_window(texts("7:5", "+8:00")).start_minute, 425);
}

TEST(SilenceWindows, WeekdayNamesAndNumbers) {
  // Two numbers and two spellings lead to the same day; the padded upper-case one also covers
  // trimming and case.
  for (const auto& spec : {SilenceDaySpec{std::uint8_t{0}}, SilenceDaySpec{std::uint8_t{7}},
                           SilenceDaySpec{std::string("  SUNDAY ")}, SilenceDaySpec{std::string("sun")}}) {
    EXPECT_EQ(std::get<int>(parse_silence_weekday(spec)), kSun);
  }
  EXPECT_EQ(std::get<int>(parse_silence_weekday(SilenceDaySpec{std::string("Thurs")})), 3);
  EXPECT_EQ(std::get<int>(parse_silence_weekday(SilenceDaySpec{std::uint8_t{1}})), kMon);
}

}  // namespace
}  // namespace tidewharf::core::alerts
