#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::core::db {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// Reads a timestamp stored in a text column, in any of the three forms the
// writers use: RFC 3339 with an offset, "%Y-%m-%d %H:%M:%S" (SQLite's
// CURRENT_TIMESTAMP) and "%Y-%m-%dT%H:%M:%S" with an optional fraction; the
// last two are UTC. Throws scheduler::SchedulerError Decode with field
// "timestamp" and the reason the last form did not match.
UtcTime parse_timestamp_column(std::string_view text);

// The same reading without the scheduler's error: none when no form
// matches, with `reason` set to why the last form did not.
std::optional<UtcTime> read_timestamp_column(std::string_view text, std::string& reason);

// RFC 3339 in UTC with the offset written +00:00; the fraction is left out
// when zero, else has 3, 6 or 9 digits, as few as keep it exact.
std::string format_rfc3339_utc(UtcTime t);
// The same ending in "Z", the form served to clients.
std::string format_rfc3339_utc_z(UtcTime t);

// "%Y-%m-%d %H:%M:%S" in UTC, the form SQLite's CURRENT_TIMESTAMP writes.
std::string format_sqlite_utc(UtcTime t);

}  // namespace tidewharf::core::db
