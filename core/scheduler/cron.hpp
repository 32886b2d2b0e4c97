#pragma once

// Cron expressions with a seconds field, evaluated in UTC.
//
//   seconds minutes hours day-of-month month day-of-week [year]
//
// Each field is "*", "?" (day fields only), a value, a range "a-b", a step
// "*/n", "a/n" or "a-b/n", or a comma-separated list of those. Months take
// JAN..DEC, days of the week SUN..SAT (0 and 7 are both Sunday). Years run
// 1970..2099. When both day fields are restricted a day must match both.
// The shorthands are @yearly (@annually), @monthly, @weekly, @daily
// (@midnight) and @hourly. Five-field expressions are refused: the first
// field would silently be read as seconds.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/timestamp.hpp"

namespace tidewharf::core::scheduler {

class CronSchedule {
 public:
  // Throws CronParseError.
  static CronSchedule parse(std::string_view expression);

  // The first matching second strictly after `after`; none when the
  // expression has no later time (or it lies past the representable range).
  std::optional<db::UtcTime> next_after(db::UtcTime after) const;

 private:
  CronSchedule() = default;
  bool day_matches(unsigned month, unsigned day, unsigned weekday) const;

  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_;      // 1..31
  std::bitset<13> months_;    // 1..12
  std::bitset<7> weekdays_;   // 0 = Sunday
  std::bitset<130> years_;    // 1970 + i
  bool any_day_ = true;
  bool any_weekday_ = true;
};

class CronParseError : public std::exception {
 public:
  explicit CronParseError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace tidewharf::core::scheduler
