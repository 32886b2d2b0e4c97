#pragma once

// The client of the background daemon: plain RPC calls, the liveness ping,
// and the credentials streamed calls are opened with (daemon_frame_stream).

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipc_types/error_body.hpp"
#include "ipc_types/system.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::rpc {

// The daemon's typed error: {"code", "message", "details"?}.
using SemanticErrorEnvelope = ipc::TypedErrorBody;

// Every failure of a daemon request, in variant order:
//  - Transport (text): not connected, not sent, cut or timed out;
//    "transport: " + text.
//  - Http (status, body): an error answer without the typed envelope;
//    "daemon returned <status>: <body>".
//  - Decode (text): an answer that does not read as expected;
//    "decode response: " + text.
//  - Semantic (envelope): the daemon's typed error;
//    "daemon error envelope [<code>]: <message>".
class DaemonClientError : public std::exception {
 public:
  enum class Kind { Transport, Http, Decode, Semantic };

  static DaemonClientError transport(std::string text);
  // A Transport failure from before any byte of the request was sent:
  // nothing listens on the port, or the listener is not the recorded daemon.
  static DaemonClientError refused(std::string text);
  static DaemonClientError http(std::uint16_t status, std::string body);
  static DaemonClientError decode(std::string text);
  static DaemonClientError semantic(SemanticErrorEnvelope envelope);

  Kind kind() const { return kind_; }
  // A Transport failure made by refused(): the call never reached a daemon,
  // so repeating it against a freshly found one is safe.
  bool refused_before_send() const { return refused_; }
  // Transport and Decode: the text. Http: the body text.
  const std::string& text() const { return text_; }
  std::uint16_t status() const { return status_; }
  const SemanticErrorEnvelope& envelope() const { return envelope_; }
  const char* what() const noexcept override { return display_.c_str(); }

 private:
  DaemonClientError(Kind kind, std::string text);
  Kind kind_;
  std::string text_;
  std::uint16_t status_ = 0;
  bool refused_ = false;
  SemanticErrorEnvelope envelope_;
  std::string display_;
};

std::string display_daemon_client_error(const DaemonClientError& e);

// What the client needs of the daemon's discovery record: where it
// listens, the token, and the process that wrote the record.
struct DaemonEndpoint {
  std::uint16_t port = 0;
  std::string token;
  std::uint32_t pid = 0;
};

// Immutable once built; share it freely between calls.
class DaemonClient {
 public:
  explicit DaemonClient(DaemonEndpoint endpoint);

  // "http://127.0.0.1:<port>", no trailing slash.
  const std::string& base_url() const { return base_url_; }
  const DaemonEndpoint& endpoint() const { return endpoint_; }
  std::chrono::milliseconds connect_timeout() const { return std::chrono::milliseconds(500); }
  // From the start of a request until its body has been read.
  std::chrono::milliseconds total_timeout() const { return std::chrono::seconds(30); }

 private:
  DaemonEndpoint endpoint_;
  std::string base_url_;
};

std::shared_ptr<const DaemonClient> build_daemon_http_client(DaemonEndpoint endpoint);

// POST "/v1/call/<rpc>" with the JSON body (a {"params","confirm"} body, or
// null for a method without parameters) and answers the 2xx body's text.
// Before anything carrying the token is sent, the listener on the port must
// belong to the process the discovery record names; otherwise Transport.
// Throws DaemonClientError.
boost::asio::awaitable<std::string> call_daemon_rpc_text(const DaemonClient& client, std::string_view rpc,
                                                         const nlohmann::json& body);
// The same with the body's JSON text as the caller wrote it, for a body
// whose members keep their record's order.
boost::asio::awaitable<std::string> call_daemon_rpc_body(const DaemonClient& client, std::string_view rpc,
                                                         std::string body_text);

// An answer's body read as the caller's result type; Decode when it does
// not fit (an empty body does not fit anything).
template <class T>
T decode_daemon_result(std::string_view text) {
  try {
    return json::read_text<T>(text);
  } catch (const std::exception& e) {
    throw DaemonClientError::decode(e.what());
  }
}

template <class T>
boost::asio::awaitable<T> call_daemon_rpc(const DaemonClient& client, std::string rpc, nlohmann::json body) {
  std::string text = co_await call_daemon_rpc_text(client, rpc, body);
  co_return decode_daemon_result<T>(text);
}

// GET "/_ipc/ping" with the token; the ping answer. Throws DaemonClientError.
boost::asio::awaitable<ipc::PingResponse> ping_daemon_endpoint(const DaemonClient& client);

// The error a non-2xx call answer stands for: the typed envelope as
// Semantic, anything else as Http with the body as UTF-8 (ill-formed
// sequences replaced).
DaemonClientError daemon_error_from_answer(std::uint16_t status, std::string_view body);

// An answer's body as text under the charset its Content-Type names
// (default UTF-8; a byte-order mark wins), ill-formed sequences replaced.
std::string decode_answer_text(std::string_view body, std::string_view content_type);

}  // namespace tidewharf::core::rpc
