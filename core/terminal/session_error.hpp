#pragma once

// The failures of a terminal: of its opening and of a running session.

#include <optional>
#include <string>
#include <string_view>

#include "ipc_types/terminal.hpp"

namespace tidewharf::core::terminal {

enum class TerminalErrorCode {
  container_not_found,
  exec_create_failed,
  exec_start_failed,
  session_io_error,
  session_liveness_timeout,
};

std::string_view terminal_error_code_text(TerminalErrorCode code);

struct TerminalSessionError {
  TerminalErrorCode code = TerminalErrorCode::session_io_error;
  std::string message;

  friend bool operator==(const TerminalSessionError&, const TerminalSessionError&) = default;
};

// "<code>: <message>", the form a failure leaves the session or the opening
// in.
std::string format_terminal_error(const TerminalSessionError& error);

TerminalSessionError session_io_error(std::string message);
TerminalSessionError binary_frames_error();
TerminalSessionError session_liveness_timeout_error();

// The "error" message the client gets for it (no details).
ipc::TerminalServerMessage terminal_error_to_server_message(const TerminalSessionError& error);

}  // namespace tidewharf::core::terminal
