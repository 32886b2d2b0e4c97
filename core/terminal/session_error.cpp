#include "core/terminal/session_error.hpp"

#include <array>

namespace tidewharf::core::terminal {

std::string_view terminal_error_code_text(TerminalErrorCode code) {
  static constexpr std::array<std::string_view, 5> kTexts{
      "container_not_found", "exec_create_failed", "exec_start_failed", "session_io_error",
      "session_liveness_timeout"};
  return kTexts[static_cast<std::size_t>(code)];
}

std::string format_terminal_error(const TerminalSessionError& error) {
  return std::string(terminal_error_code_text(error.code)) + ": " + error.message;
}

TerminalSessionError session_io_error(std::string message) {
  return {TerminalErrorCode::session_io_error, std::move(message)};
}

TerminalSessionError binary_frames_error() {
  return session_io_error("binary websocket frames are not supported");
}

TerminalSessionError session_liveness_timeout_error() {
  return {TerminalErrorCode::session_liveness_timeout, "terminal session liveness timeout"};
}

ipc::TerminalServerMessage terminal_error_to_server_message(const TerminalSessionError& error) {
  return ipc::TerminalServerMessage{
      ipc::TerminalFailure{std::string(terminal_error_code_text(error.code)), error.message, std::nullopt}};
}

}  // namespace tidewharf::core::terminal
