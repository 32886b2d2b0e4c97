#pragma once

#include <chrono>
#include <optional>
#include <string_view>


namespace tidewharf::daemon {

inline constexpr const char* kIdleTimeoutEnv = "TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS";
inline constexpr const char* kShutdownGraceEnv = "TIDEWHARF_DAEMON_SHUTDOWN_GRACE_MS";
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout = std::chrono::seconds(300);
inline constexpr std::chrono::milliseconds kDefaultShutdownGrace = std::chrono::seconds(5);

// How a millisecond count failed to read; the text is the error's cause.
enum class MillisError { Empty, InvalidDigit, TooLarge };
std::string_view millis_error_text(MillisError e);

// An unsigned 64-bit decimal count: an optional leading "+", then digits only.
struct MillisParse {
  std::optional<std::uint64_t> value;
  MillisError error = MillisError::Empty;
};
MillisParse parse_millis(std::string_view text);

// The idle timeout: 300 s when unset; throws DaemonError for a value that is
// not valid UTF-8 or not a count ("invalid <name> value: <value>").
std::chrono::nanoseconds read_idle_timeout_env();

// The shutdown grace: 5 s when unset or unusable; never fails.
std::chrono::nanoseconds read_shutdown_grace_env();

}  // namespace tidewharf::daemon
