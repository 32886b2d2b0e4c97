#pragma once

// The state of one background task of a terminal session (the session
// task, the child process, the output reader), as the shutdown diagnostics
// write it.

#include <ostream>
#include <string>
#include <variant>

namespace tidewharf::core::terminal {

struct TerminalTaskState {
  struct Absent {};
  struct Running {};
  struct Exited {};
  struct Failed {
    std::string error;
  };
  struct Panicked {
    std::string message;
  };
  std::variant<Absent, Running, Exited, Failed, Panicked> value;
};

// Absent, Running, Exited, Failed("text"), Panicked("text"): the text in
// double quotes with quotation marks, backslashes and control characters
// escaped.
void fmt_task_state(std::ostream& out, const TerminalTaskState& state);
std::string to_string(const TerminalTaskState& state);

}  // namespace tidewharf::core::terminal
