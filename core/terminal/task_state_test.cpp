/*
 * Checks the diagnostic text of all five task states, with and without a payload.
 */
#include "core/terminal/task_state.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::terminal {
namespace {

TEST(TerminalTaskState, DiagnosticText) {
  using S = TerminalTaskState;
  EXPECT_EQ(to_string({S::Absent{}}), "Absent");
  EXPECT_EQ(to_string({S::Running{}}), "Running");
  EXPECT_EQ(to_string({S::Exited{}}), "Exited");
  EXPECT_EQ(to_string({S::Failed{"exec failed"}}), "Failed(\"exec failed\")");
  // The payload's quotation marks, backslash and line feed each come out as a two-character
  // escape.
  EXPECT_EQ(to_string({S::Panicked{"say \"hi\"\\\n"}}), "Panicked(\"say \\\"hi\\\"\\\\\\n\")");
}

}  // namespace
}  // namespace tidewharf::core::terminal
