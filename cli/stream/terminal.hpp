#pragma once

// The interactive container terminal: the session URL, the messages both
// ways, how a refused connection is reported, and the session itself over
// the daemon's terminal WebSocket.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "cli/cli_error.hpp"
#include "ipc_types/terminal.hpp"

namespace tidewharf::cli::stream {

inline constexpr const char* kTerminalRoute = "/v1/container/terminal:session";


// "ws://127.0.0.1:{port}/v1/container/terminal:session" with the query
// containerId, shell, cols, rows and, when a user is given (even empty),
// user.
std::string terminal_session_url(std::uint16_t port, std::string_view container, std::string_view shell,
                                 const std::optional<std::string>& user, std::uint16_t cols, std::uint16_t rows);

// One client message as its compact text, "type" first.
std::string encode_terminal_message(const ipc::TerminalClientMessage& message);
ipc::TerminalClientMessage terminal_input_message(std::string_view bytes);
ipc::TerminalClientMessage terminal_resize_message(std::uint16_t cols, std::uint16_t rows);

// One server message read from its text; json_error when it is none.
ipc::TerminalServerMessage decode_terminal_message(std::string_view text);

// The bytes of a "stdout" or "stderr" message's data (standard base64,
// canonical padding); other_error "invalid terminal payload: ..." otherwise.
std::string decode_terminal_payload(std::string_view data);

// "401 Unauthorized", or the number and "<unknown status code>".
std::string status_with_reason(unsigned status);

// Why opening the session failed.
struct TerminalConnectFailure {
  enum class Kind {
    Transport,   // connecting, or the socket failed
    HttpFormat,  // a request or an answer that HTTP cannot carry
    Refused,     // an answer without the upgrade
    Other,       // anything else: protocol, limits, a closed connection
  };
  Kind kind = Kind::Other;
  std::string text;  // the failure's own text (Transport, HttpFormat, Other)
  unsigned status = 0;  // Refused
  std::optional<std::string> body;  // Refused: the answer's body, when it had one
};

// daemon_handshake_failed for transport, format and 401/403 refusals,
// stream_error from the body for other refusals, other_error otherwise.
CliError map_terminal_connect_error(const TerminalConnectFailure& failure);

// How a session that did not fail ended: the shell's exit status, or none
// when the session ended without one (status 0).
struct TerminalSessionEnd {
  std::optional<int> exit_status;
};

struct TerminalArgs {
  std::string container;
  std::string shell;
  std::optional<std::string> user;
  std::optional<std::string> host;
};

// The whole session: checks, connection, raw mode, the relay, and the
// shutdown that restores the console on every way out. Errors are thrown as
// CliError; the caller ends the process with a non-zero exit status.
boost::asio::awaitable<TerminalSessionEnd> run_cli_terminal(TerminalArgs args);

}  // namespace tidewharf::cli::stream
