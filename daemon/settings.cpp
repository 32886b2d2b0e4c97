/*
 * Turns two environment variables into durations. Both readers pass the text through parse_millis
 * and then to_duration, but they treat bad input differently: the idle timeout throws, while the
 * shutdown grace falls back to its default.
 */
#include "daemon/settings.hpp"

#include <cstdlib>
#include <limits>
#include <string>

#include "platform/utf8.hpp"
#include "daemon/daemon_error.hpp"

namespace tidewharf::daemon {
namespace {

// Milliseconds as nanoseconds, saturating far beyond any useful timeout.
std::chrono::nanoseconds to_duration(std::uint64_t ms) {
  // With a 64-bit count of nanoseconds the cap is 9223372036854 ms; a larger value would overflow
  // when multiplied by 1,000,000.
  constexpr std::uint64_t kMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max() / 1'000'000);
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms > kMax ? kMax : ms));
}

}  // namespace

std::string_view millis_error_text(MillisError e) {
  switch (e) {
    case MillisError::Empty:
      return "cannot parse integer from empty string";
    case MillisError::InvalidDigit:
      return "invalid digit found in string";
    case MillisError::TooLarge:
      return "number too large to fit in target type";
  }
  return "";
}

MillisParse parse_millis(std::string_view text) {
  // Takes one sign only: "+" alone then counts as empty, and "++5" fails on its second plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return {std::nullopt, MillisError::Empty};
  std::uint64_t value = 0;
  // All characters are checked before any arithmetic, so an overlong number with a stray letter
  // reports the letter, not its size.
  for (char c : text) {
    if (c < '0' || c > '9') return {std::nullopt, MillisError::InvalidDigit};
  }
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently: after
    // 1844674407370955161 a final 5 still fits, a 6 does not.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return {std::nullopt, MillisError::TooLarge};
    }
    value = value * 10 + digit;
  }
  // The error means nothing when a value is present, so callers test value first.
  return {value, MillisError::Empty};
}

std::chrono::nanoseconds read_idle_timeout_env() {
  const char* raw = std::getenv(kIdleTimeoutEnv);
  if (raw == nullptr) return kDefaultIdleTimeout;
  const std::string_view value = raw;
  if (!platform::valid_utf8(value)) throw DaemonError(std::string(kIdleTimeoutEnv) + " must be valid unicode");
  const auto parsed = parse_millis(value);
  if (!parsed.value) {
    throw DaemonError("invalid " + std::string(kIdleTimeoutEnv) + " value: " + std::string(value),
                      {std::string(millis_error_text(parsed.error))});
  }
  return to_duration(*parsed.value);
}

std::chrono::nanoseconds read_shutdown_grace_env() {
  const char* raw = std::getenv(kShutdownGraceEnv);
  if (raw == nullptr || !platform::valid_utf8(raw)) return kDefaultShutdownGrace;
  const auto parsed = parse_millis(raw);
  return parsed.value ? to_duration(*parsed.value) : std::chrono::nanoseconds(kDefaultShutdownGrace);
}

}  // namespace tidewharf::daemon
