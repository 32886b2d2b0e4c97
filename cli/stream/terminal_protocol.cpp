#include <boost/beast/http/status.hpp>

#include "cli/stream/client.hpp"
#include "cli/stream/terminal.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "platform/base64.hpp"
#include "platform/form_encoding.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::cli::stream {

namespace {

void append_query_pair(std::string& url, bool& first, std::string_view name, std::string_view value) {
  url += first ? '?' : '&';
  first = false;
  url += platform::form_urlencode(name);
  url += '=';
  url += platform::form_urlencode(value);
}

std::string rejected_text(unsigned status) {
  return "terminal session upgrade rejected with status " + status_with_reason(status);
}

// The stream_error of a refusal other than 401 and 403, from the error
// envelope in its body.
CliError refusal_error(unsigned status, const std::optional<std::string>& body) {
  const std::string text = body && platform::valid_utf8(*body) ? *body : std::string();
  const std::string bare_code = "http_" + std::to_string(status);
  const ErrorEnvelope envelope = read_error_envelope(text);
  switch (envelope.kind) {
    case ErrorEnvelope::Kind::Object:
      return CliError::stream_error(envelope.code.value_or(bare_code), envelope.message.value_or(text));
    case ErrorEnvelope::Kind::Text: return CliError::stream_error(bare_code, envelope.text);
    case ErrorEnvelope::Kind::None: break;
  }
  return CliError::stream_error(bare_code, text.empty() ? rejected_text(status) : text);
}

}  // namespace

std::string terminal_session_url(std::uint16_t port, std::string_view container, std::string_view shell,
                                 const std::optional<std::string>& user, std::uint16_t cols, std::uint16_t rows) {
  std::string url = "ws://127.0.0.1:" + std::to_string(port) + kTerminalRoute;
  bool first = true;
  append_query_pair(url, first, "containerId", container);
  append_query_pair(url, first, "shell", shell);
  append_query_pair(url, first, "cols", std::to_string(cols));
  append_query_pair(url, first, "rows", std::to_string(rows));
  if (user) append_query_pair(url, first, "user", *user);
  return url;
}

std::string encode_terminal_message(const ipc::TerminalClientMessage& message) {
  std::string text;
  text.reserve(128);
  try {
    text += json::to_text(message);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
  return text;
}

ipc::TerminalClientMessage terminal_input_message(std::string_view bytes) {
  return {ipc::TerminalInput{platform::encode_base64(bytes)}};
}

ipc::TerminalClientMessage terminal_resize_message(std::uint16_t cols, std::uint16_t rows) {
  return {ipc::TerminalResize{cols, rows}};
}

ipc::TerminalServerMessage decode_terminal_message(std::string_view text) {
  try {
    return json::read_text<ipc::TerminalServerMessage>(text);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
}

std::string decode_terminal_payload(std::string_view data) {
  std::string why;
  auto bytes = platform::decode_base64(data, &why);
  if (!bytes) throw CliError::other("invalid terminal payload: " + why);
  return std::move(*bytes);
}

std::string status_with_reason(unsigned status) {
  const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
  if (reason == "<unknown-status>" || reason.empty()) return std::to_string(status) + " <unknown status code>";
  return std::to_string(status) + " " + std::string(reason);
}

CliError map_terminal_connect_error(const TerminalConnectFailure& failure) {
  using Kind = TerminalConnectFailure::Kind;
  switch (failure.kind) {
    case Kind::Transport:
    case Kind::HttpFormat: return CliError::daemon_handshake_failed(failure.text);
    case Kind::Refused:
      if (failure.status == 401 || failure.status == 403) {
        return CliError::daemon_handshake_failed(rejected_text(failure.status));
      }
      return refusal_error(failure.status, failure.body);
    case Kind::Other: break;
  }
  return CliError::other("terminal session connection failed: " + failure.text);
}

}  // namespace tidewharf::cli::stream
