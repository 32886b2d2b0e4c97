/*
 * Turns a failure kind and its carried text into three things: the message, a code for scripts and
 * the process exit code. Private construction sets kind, payload and a default message; the
 * factories whose text needs more than one value then overwrite the message. The report function
 * reads the finished error and yields one line or nothing, and the print function writes that to
 * standard error. A reported kind changes only whether a line is printed, since it shares code and
 * exit code with its plain form.
 */
#include "cli/cli_error.hpp"

#include <cstdio>

#include "json/writer.hpp"

namespace tidewharf::cli {

namespace {

// Gives the text that kind and payload alone decide. Kinds not listed show the payload as it
// stands, so a new kind that needs a prefix must get its own case here; the default would hide the
// omission.
std::string fixed_message(CliError::Kind kind, const std::string& payload) {
  using K = CliError::Kind;
  switch (kind) {
    case K::GuiNotRunning:
      return "Tidewharf GUI is not running";
    case K::DaemonNotRunning:
      return "Tidewharf daemon is not running";
    case K::DaemonStartFailed:
      return "failed to start Tidewharf daemon: " + payload;
    case K::TerminalRequiresTty:
      return "container terminal requires a TTY on stdin and stdout";
    case K::ConfirmationRequired:
      return "confirmation required for destructive command";
    case K::UnknownRpc:
      return "unknown rpc: " + payload;
    case K::UnknownHost:
      return "unknown host: " + payload;
    case K::DaemonHandshakeFailed:
      return "daemon handshake failed: " + payload;
    default:
      return payload;
  }
}

}  // namespace

// Members are initialised in the order the class declares them, so payload_ is already filled when
// message_ is built from it. Moving message_ above payload_ in the class would make it read an
// unconstructed string.
CliError::CliError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), message_(fixed_message(kind_, payload_)) {}

CliError CliError::heartbeat_timeout(std::chrono::nanoseconds waited, bool reported) {
  CliError e(reported ? Kind::HeartbeatTimeoutReported : Kind::HeartbeatTimeout);
  e.message_ = "heartbeat timeout after " + format_duration(waited);
  return e;
}

CliError CliError::stream_error(std::string code, std::string message, bool reported) {
  CliError e(reported ? Kind::StreamErrorReported : Kind::StreamError);
  // Build the message while both strings are still whole; the two moves below empty them. The code
  // ends in payload_, which stream_code() returns.
  e.message_ = "stream ended with error: code=" + code + " message=" + message;
  e.payload_ = std::move(code);
  e.stream_message_ = std::move(message);
  return e;
}

CliError CliError::already_reported() const {
  CliError e = *this;
  // Both tests read this object's kind_, not the copy's, and a kind that is already a reported
  // form matches neither, so calling this twice gives the same result as once.
  if (kind_ == Kind::StreamError) e.kind_ = Kind::StreamErrorReported;
  if (kind_ == Kind::HeartbeatTimeout) e.kind_ = Kind::HeartbeatTimeoutReported;
  return e;
}

CliError CliError::interrupted(int exit_code) {
  CliError e(Kind::Interrupted);
  // The caller's number serves twice: exit_code() returns it unchanged and the message shows it,
  // so 130 gives "signal received: 130" and exit code 130.
  e.carried_exit_code_ = exit_code;
  e.message_ = "signal received: " + std::to_string(exit_code);
  return e;
}

CliError CliError::daemon(std::string code, std::string message, std::optional<nlohmann::json> details,
                          std::uint16_t status) {
  // The daemon's code travels as the payload, which code() returns for this kind. The constructor
  // therefore first uses that code as the message too, until the next line replaces it.
  CliError e(Kind::Daemon, std::move(code));
  e.message_ = std::move(message);
  e.details_ = std::move(details);
  e.status_ = status;
  return e;
}

std::string CliError::code() const {
  switch (kind_) {
    case Kind::GuiNotRunning: return "gui_not_running";
    case Kind::DaemonNotRunning: return "daemon_not_running";
    case Kind::DaemonStartFailed: return "daemon_start_failed";
    case Kind::TerminalRequiresTty: return "terminal_requires_tty";
    case Kind::ConfirmationRequired: return "confirmation_required";
    case Kind::UnknownRpc: return "unknown_rpc";
    case Kind::UnknownHost: return "unknown_host";
    case Kind::IoError: return "io_error";
    case Kind::JsonError: return "json_error";
    case Kind::HttpError: return "http_error";
    case Kind::DbError: return "db_error";
    case Kind::OtherError: return "other_error";
    case Kind::HeartbeatTimeout:
    case Kind::HeartbeatTimeoutReported: return "heartbeat_timeout";
    case Kind::DaemonHandshakeFailed: return "daemon_handshake_failed";
    case Kind::StreamError:
    case Kind::StreamErrorReported: return "stream_error";
    case Kind::Interrupted: return "interrupted";
    case Kind::Daemon: return payload_;
  }
  // Reached only for a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new kind lacks a code.
  return "other_error";
}

int CliError::exit_code() const noexcept {
  switch (kind_) {
    case Kind::GuiNotRunning:
    case Kind::DaemonNotRunning:
    case Kind::DaemonStartFailed:
    case Kind::DaemonHandshakeFailed: return 3;
    case Kind::HeartbeatTimeout:
    case Kind::HeartbeatTimeoutReported: return 4;
    case Kind::Interrupted: return carried_exit_code_;
    default: return 1;
  }
}

std::string format_duration(std::chrono::nanoseconds duration) {
  using namespace std::chrono;
  // A negative duration counts as zero and prints "0ns"; without the clamp the cast to unsigned
  // would turn it into a huge number.
  const auto total = static_cast<unsigned long long>(duration.count() < 0 ? 0 : duration.count());
  unsigned long long whole = 0;
  unsigned long long fraction = 0;
  int digits = 0;
  const char* unit = "ns";
  if (total >= 1'000'000'000ULL) {
    whole = total / 1'000'000'000ULL, fraction = total % 1'000'000'000ULL, digits = 9, unit = "s";
  } else if (total >= 1'000'000ULL) {
    whole = total / 1'000'000ULL, fraction = total % 1'000'000ULL, digits = 6, unit = "ms";
  } else if (total >= 1'000ULL) {
    // The micro sign is spelled as its two UTF-8 bytes. The hex escape ends at "s" because that is
    // not a hex digit.
    whole = total / 1'000ULL, fraction = total % 1'000ULL, digits = 3, unit = "\xC2\xB5s";
  } else {
    whole = total;
  }
  std::string text = std::to_string(whole);
  if (fraction != 0) {
    std::string frac = std::to_string(fraction);
    // Restore the leading zeros that to_string drops: 1'000'000'001 ns leaves fraction 1, padded
    // to "000000001" and shown as "1.000000001s". The fraction is below ten to the power of
    // digits, so the subtraction cannot wrap.
    frac.insert(0, static_cast<std::size_t>(digits) - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    text += "." + frac;
  }
  return text + unit;
}

std::string cli_error_report(const CliError& error) {
  switch (error.kind()) {
    case CliError::Kind::HeartbeatTimeoutReported:
    case CliError::Kind::StreamErrorReported:
      return {};
    case CliError::Kind::TerminalRequiresTty:
      return error.message() + "\n";
    default: {
      // Details and HTTP status stay out of the line. The JSON object sorts its keys, which puts
      // "code" before "message".
      nlohmann::json line = {{"code", error.code()}, {"message", error.message()}};
      return json::write(line) + "\n";
    }
  }
}

void print_cli_error(const CliError& error) {
  const auto text = cli_error_report(error);
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tidewharf::cli
