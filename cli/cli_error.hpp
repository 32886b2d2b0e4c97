#pragma once

// The command-line program's one error type. Every failure, at whatever
// depth, travels back to the entry as a CliError and is reported there once:
// a JSON line {"code","message"} on standard error (or a plain line, or
// nothing for the already-reported forms) and the process exit code.

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::cli {

class CliError : public std::exception {
 public:
  enum class Kind {
    GuiNotRunning,
    DaemonNotRunning,
    DaemonStartFailed,
    TerminalRequiresTty,
    ConfirmationRequired,
    UnknownRpc,
    UnknownHost,
    IoError,
    JsonError,
    HttpError,
    DbError,
    OtherError,
    HeartbeatTimeout,
    HeartbeatTimeoutReported,
    DaemonHandshakeFailed,
    StreamError,
    StreamErrorReported,
    Interrupted,
    Daemon,
  };

  static CliError gui_not_running() { return CliError(Kind::GuiNotRunning); }
  static CliError daemon_not_running() { return CliError(Kind::DaemonNotRunning); }
  static CliError daemon_start_failed(std::string text) { return CliError(Kind::DaemonStartFailed, std::move(text)); }
  static CliError terminal_requires_tty() { return CliError(Kind::TerminalRequiresTty); }
  static CliError confirmation_required() { return CliError(Kind::ConfirmationRequired); }
  static CliError unknown_rpc(std::string name) { return CliError(Kind::UnknownRpc, std::move(name)); }
  static CliError unknown_host(std::string id) { return CliError(Kind::UnknownHost, std::move(id)); }
  static CliError io(std::string text) { return CliError(Kind::IoError, std::move(text)); }
  static CliError json(std::string text) { return CliError(Kind::JsonError, std::move(text)); }
  static CliError http(std::string text) { return CliError(Kind::HttpError, std::move(text)); }
  static CliError db(std::string text) { return CliError(Kind::DbError, std::move(text)); }
  static CliError other(std::string text) { return CliError(Kind::OtherError, std::move(text)); }
  static CliError heartbeat_timeout(std::chrono::nanoseconds waited, bool reported = false);
  static CliError daemon_handshake_failed(std::string text) {
    return CliError(Kind::DaemonHandshakeFailed, std::move(text));
  }
  static CliError stream_error(std::string code, std::string message, bool reported = false);
  static CliError interrupted(int exit_code);
  // An error reply of the daemon: its own code, message and details.
  static CliError daemon(std::string code, std::string message, std::optional<nlohmann::json> details,
                         std::uint16_t status);

  Kind kind() const noexcept { return kind_; }
  // The snake_case code scripts read; the daemon's own code for Kind::Daemon.
  std::string code() const;
  // The display text.
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  int exit_code() const noexcept;

  // Kind::Daemon only.
  const std::optional<nlohmann::json>& details() const noexcept { return details_; }
  // Kind::StreamError and StreamErrorReported only: the code and message of
  // the error frame or failed reply.
  const std::string& stream_code() const noexcept { return payload_; }
  const std::string& stream_message() const noexcept { return stream_message_; }
  // The same error in the form the entry does not print again, for a
  // stream_error or heartbeat_timeout already printed as an error frame;
  // any other error unchanged.
  CliError already_reported() const;
  std::uint16_t status() const noexcept { return status_; }

 private:
  explicit CliError(Kind kind, std::string payload = {});

  Kind kind_;
  std::string payload_;  // the carried text, name, code or exit code
  std::string message_;
  std::optional<nlohmann::json> details_;
  std::string stream_message_;
  std::uint16_t status_ = 0;
  int carried_exit_code_ = 0;
};

// A duration as "30s", "1.5s", "250ms", "12µs" or "0ns": the largest unit
// that is at most the duration, a decimal fraction without trailing zeros.
std::string format_duration(std::chrono::nanoseconds duration);

// The report of the error as the entry writes it to standard error: one line
// with its newline, or nothing for the already-reported forms.
std::string cli_error_report(const CliError& error);

// Writes cli_error_report to standard error with one write.
void print_cli_error(const CliError& error);

}  // namespace tidewharf::cli
