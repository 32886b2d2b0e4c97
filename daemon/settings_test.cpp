/*
 * Checks how the two environment settings read good, bad and absent values. Each case sets the
 * variable through a ScopedEnv and calls the reader, which looks the variable up afresh each time.
 * Bad text must throw for the idle timeout but give the default for the shutdown grace.
 */
#include "daemon/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "daemon/daemon_error.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::daemon {
namespace {

using testing::ScopedEnv;

using namespace std::chrono_literals;

TEST(DaemonSettings, IdleTimeoutReadsMillisecondCounts) {
  struct Case {
    std::optional<std::string> value;
    std::chrono::nanoseconds expected;
  };
  // Zero is a valid count and does not mean unset. The last value is the largest 64-bit count,
  // which parses and is then capped to what nanoseconds can hold.
  const Case cases[] = {
      {std::nullopt, 300s}, {"1500", 1500ms}, {"+1500", 1500ms}, {"0", 0ns},
      {"18446744073709551615", std::chrono::milliseconds(9223372036854)},
  };
  for (const auto& c : cases) {
    ScopedEnv env(kIdleTimeoutEnv, c.value);
    EXPECT_EQ(read_idle_timeout_env(), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(DaemonSettings, UnusableIdleTimeoutNamesTheVariableAndTheValue) {
  struct Case {
    std::string value;
    std::string cause;
  };
  // A lone "+" is empty once its sign is dropped, and spaces are not trimmed. The last value is
  // one above the 64-bit maximum.
  const Case cases[] = {
      {"", "cannot parse integer from empty string"},
      {"+", "cannot parse integer from empty string"},
      {" 1500", "invalid digit found in string"},
      {"-5", "invalid digit found in string"},
      {"1.5", "invalid digit found in string"},
      {"soon", "invalid digit found in string"},
      {"18446744073709551616", "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    ScopedEnv env(kIdleTimeoutEnv, c.value);
    try {
      read_idle_timeout_env();
      // Without this, a call that returns normally would let the case pass unchecked.
      ADD_FAILURE() << "accepted " << c.value;
    } catch (const DaemonError& e) {
      EXPECT_EQ(e.message(), "invalid TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS value: " + c.value);
      EXPECT_EQ(e.causes(), std::vector<std::string>{c.cause});
    }
  }
  // Kept apart from the table because this error leaves out the value.
  ScopedEnv env(kIdleTimeoutEnv, std::string("\xff"));
  try {
    read_idle_timeout_env();
    ADD_FAILURE() << "accepted invalid UTF-8";
  } catch (const DaemonError& e) {
    EXPECT_EQ(e.report(), "TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS must be valid unicode");
  }
}

TEST(DaemonSettings, ShutdownGraceFallsBackToFiveSeconds) {
  struct Case {
    std::optional<std::string> value;
    std::chrono::nanoseconds expected;
  };
  // "+250" and "250" agree because both settings share one parser.
  const Case cases[] = {
      {std::nullopt, 5s}, {"", 5s}, {"later", 5s}, {"-250", 5s}, {"\xff", 5s}, {"250", 250ms}, {"+250", 250ms},
  };
  for (const auto& c : cases) {
    ScopedEnv env(kShutdownGraceEnv, c.value);
    EXPECT_EQ(read_shutdown_grace_env(), c.expected) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tidewharf::daemon
