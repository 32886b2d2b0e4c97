#pragma once

// Times of Kubernetes objects: RFC 3339 reading, the timestamp text the
// records carry, and the age text of the row records.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/k8s/object.hpp"

namespace tidewharf::core::k8s {

// One instant in UTC, to the nanosecond, over the years 0000 to 9999.
struct Instant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

Instant instant_from(std::chrono::system_clock::time_point t);
Instant now_utc();

// A date, "T", "t" or a space, a time with an optional fraction and a
// required offset ("Z" or +hh:mm). The failure is one of the seven texts
// "input is out of range", "no possible date and time matching input",
// "input is not enough for unique date and time", "input contains invalid
// characters", "premature end of input", "trailing input" and "bad or
// unsupported format string".
std::variant<Instant, std::string> parse_rfc3339(std::string_view text);
std::optional<Instant> try_parse_rfc3339(std::string_view text);

// "2024-05-01T10:00:00+00:00", with a fraction of 3, 6 or 9 digits only
// when the instant has one.
std::string format_timestamp(const Instant& t);

// The timestamp text of a time member of an API object; none when absent.
// A text that is not a date-time is a decode error.
std::optional<std::string> timestamp_member(const Field& f);
std::optional<Instant> instant_member(const Field& f);

// "<1m", "5m", "3h", "12d"; "Unknown" for a text that is not a date-time.
std::string format_k8s_age(std::string_view timestamp);
std::string format_k8s_age(std::string_view timestamp, const Instant& now);

// The age of an object: its creation time as timestamp text, or "Unknown".
std::string object_age(const Field& object);
std::optional<std::string> creation_timestamp(const Field& object);

// "%Y%m%d%H%M%S" in UTC.
std::string compact_utc_digits(const Instant& t);

}  // namespace tidewharf::core::k8s
