/*
 * Pins the exact text and exit code of command-line errors, and the wording of durations. Both
 * tests run a table through the public functions, so a changed byte in a report or a changed exit
 * code fails here.
 */
#include "cli/cli_error.hpp"

#include <gtest/gtest.h>

namespace tidewharf::cli {
namespace {

using namespace std::chrono_literals;

TEST(CliErrorReport, CodesMessagesAndExitCodes) {
  struct Case {
    CliError error;
    std::string report;
    int exit_code;
  };
  // The reported rows expect an empty report but the same exit code as their plain forms. The TTY
  // row is the one bare line without JSON. The row with quotes, backslash and newline shows that
  // escaping keeps a report on one line, and the last row that details and status 404 neither
  // appear nor alter exit code 1.
  const std::vector<Case> cases = {
      {CliError::daemon_not_running(),
       "{\"code\":\"daemon_not_running\",\"message\":\"Tidewharf daemon is not running\"}\n", 3},
      {CliError::gui_not_running(), "{\"code\":\"gui_not_running\",\"message\":\"Tidewharf GUI is not running\"}\n",
       3},
      {CliError::daemon_start_failed("No such file or directory"),
       "{\"code\":\"daemon_start_failed\",\"message\":\"failed to start Tidewharf daemon: No such file or "
       "directory\"}\n",
       3},
      {CliError::daemon_handshake_failed("x"),
       "{\"code\":\"daemon_handshake_failed\",\"message\":\"daemon handshake failed: x\"}\n", 3},
      {CliError::terminal_requires_tty(), "container terminal requires a TTY on stdin and stdout\n", 1},
      {CliError::unknown_rpc("nope"), "{\"code\":\"unknown_rpc\",\"message\":\"unknown rpc: nope\"}\n", 1},
      {CliError::other("say \"hi\"\\\nbye"), "{\"code\":\"other_error\",\"message\":\"say \\\"hi\\\"\\\\\\nbye\"}\n",
       1},
      {CliError::heartbeat_timeout(30s),
       "{\"code\":\"heartbeat_timeout\",\"message\":\"heartbeat timeout after 30s\"}\n", 4},
      {CliError::heartbeat_timeout(30s, true), "", 4},
      {CliError::stream_error("e1", "boom"),
       "{\"code\":\"stream_error\",\"message\":\"stream ended with error: code=e1 message=boom\"}\n", 1},
      {CliError::stream_error("e1", "boom", true), "", 1},
      {CliError::interrupted(130), "{\"code\":\"interrupted\",\"message\":\"signal received: 130\"}\n", 130},
      {CliError::daemon("not_found", "no such container", nlohmann::json{{"id", 1}}, 404),
       "{\"code\":\"not_found\",\"message\":\"no such container\"}\n", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli_error_report(c.error), c.report);
    EXPECT_EQ(c.error.exit_code(), c.exit_code) << c.report;
  }
}

// Covers each unit, zero, and both treatments of a fraction: 1250us becomes 1.25ms with its
// trailing zero cut, while a single nanosecond over one second keeps all nine decimals. 999ns sits
// just below the step to the next unit.
TEST(CliErrorReport, DurationTexts) {
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {30s, "30s"}, {1500ms, "1.5s"}, {250ms, "250ms"}, {1250us, "1.25ms"}, {12us, "12\xC2\xB5s"},
      {0ns, "0ns"}, {999ns, "999ns"}, {std::chrono::nanoseconds(1'000'000'001), "1.000000001s"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(format_duration(duration), text);
}

}  // namespace
}  // namespace tidewharf::cli
