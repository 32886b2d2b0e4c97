/*
 * Turns one daemon request into either the answer's text or a DaemonClientError. A call builds a
 * DaemonRequest, sends it, reads the whole body and only then judges the status; the ping goes the
 * same way but ranks a failed read below a bad status. Error bodies pass through the decoding
 * helpers, so the message holds valid UTF-8 whatever bytes arrived.
 */
#include "core/rpc/daemon_client.hpp"

#include <boost/system/system_error.hpp>

#include <cctype>

#include "core/rpc/daemon_client_http.hpp"
#include "json/writer.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::rpc {

namespace asio = boost::asio;

namespace {

// The kind decides which arguments are read: status only for Http, envelope only for Semantic.
// Http with 404 and "gone" gives "daemon returned 404: gone".
std::string display_text(DaemonClientError::Kind kind, const std::string& text, std::uint16_t status,
                         const SemanticErrorEnvelope& envelope) {
  switch (kind) {
    case DaemonClientError::Kind::Transport: return "transport: " + text;
    case DaemonClientError::Kind::Http: return "daemon returned " + std::to_string(status) + ": " + text;
    case DaemonClientError::Kind::Decode: return "decode response: " + text;
    case DaemonClientError::Kind::Semantic:
      return "daemon error envelope [" + envelope.code + "]: " + envelope.message;
  }
  return text;
}

// Expects the byte-order mark to be stripped already; one left in would be decoded as a character.
std::string utf16_lossy(std::string_view bytes, bool big_endian) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  std::size_t i = 0;
  // Two bytes must remain for each unit, since unit() reads i and i + 1 unchecked.
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 < bytes.size()) {
        const char16_t low = unit(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
          // extra step of 2 skips the low half.
          platform::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // A high half without its partner costs one replacement; the unit after it is not consumed
      // and is decoded on its own next.
      platform::append_utf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      platform::append_utf8(out, kReplacement);
    } else {
      platform::append_utf8(out, u);
    }
  }
  // An odd length leaves one byte that cannot form a unit.
  if (i < bytes.size()) platform::append_utf8(out, kReplacement);
  return out;
}

// Each byte value is its code point, so 0xE9 becomes U+00E9. The unsigned cast keeps bytes above
// 0x7F from turning negative.
std::string latin1(std::string_view bytes) {
  std::string out;
  for (char c : bytes) platform::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// The charset parameter of a Content-Type, lower-cased, unquoted.
std::string charset_of(std::string_view content_type) {
  std::string lower;
  for (char c : content_type) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return "utf-8";
  // The 8 is the length of "charset=". From text/plain; charset="UTF-8"; x=1 this takes "utf-8";
  // x=1, the cut at the semicolon leaves "utf-8", and the trimming below removes the quotes.
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.erase(0, 1);
  return value;
}

}  // namespace

DaemonClientError::DaemonClientError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

DaemonClientError DaemonClientError::transport(std::string text) {
  DaemonClientError e(Kind::Transport, std::move(text));
  // Built from the members because the parameter has been moved from. what() returns a pointer
  // into display_, so each factory fills it before handing the error out.
  e.display_ = display_text(e.kind_, e.text_, 0, e.envelope_);
  return e;
}
DaemonClientError DaemonClientError::refused(std::string text) {
  DaemonClientError e = transport(std::move(text));
  // Only the flag differs from a plain transport failure; kind and message stay the same.
  e.refused_ = true;
  return e;
}
DaemonClientError DaemonClientError::http(std::uint16_t status, std::string body) {
  DaemonClientError e(Kind::Http, std::move(body));
  e.status_ = status;
  e.display_ = display_text(e.kind_, e.text_, status, e.envelope_);
  return e;
}
DaemonClientError DaemonClientError::decode(std::string text) {
  DaemonClientError e(Kind::Decode, std::move(text));
  e.display_ = display_text(e.kind_, e.text_, 0, e.envelope_);
  return e;
}
DaemonClientError DaemonClientError::semantic(SemanticErrorEnvelope envelope) {
  DaemonClientError e(Kind::Semantic, {});
  e.envelope_ = std::move(envelope);
  // Must follow the envelope's assignment, or the message would show an empty code and text.
  e.display_ = display_text(e.kind_, e.text_, 0, e.envelope_);
  return e;
}

std::string display_daemon_client_error(const DaemonClientError& e) { return e.what(); }

// base_url_ reads the member, not the moved-from parameter; this relies on endpoint_ being
// declared first in the class.
DaemonClient::DaemonClient(DaemonEndpoint endpoint)
    : endpoint_(std::move(endpoint)), base_url_("http://127.0.0.1:" + std::to_string(endpoint_.port)) {}

std::shared_ptr<const DaemonClient> build_daemon_http_client(DaemonEndpoint endpoint) {
  return std::make_shared<const DaemonClient>(std::move(endpoint));
}

// Whatever read_text throws on a body that is not the typed envelope selects the Http form. A
// Semantic result does not keep the status.
DaemonClientError daemon_error_from_answer(std::uint16_t status, std::string_view body) {
  try {
    return DaemonClientError::semantic(json::read_text<ipc::TypedErrorEnvelope>(body).error);
  } catch (const std::exception&) {
    return DaemonClientError::http(status, platform::utf8_lossy(body));
  }
}

// The marks are tested before the header is looked at. Unmarked "utf-16" is read as little-endian,
// and a charset not listed here falls through to UTF-8.
std::string decode_answer_text(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return platform::utf8_lossy(body.substr(3));
  if (body.starts_with("\xFE\xFF")) return utf16_lossy(body.substr(2), true);
  if (body.starts_with("\xFF\xFE")) return utf16_lossy(body.substr(2), false);
  const std::string charset = charset_of(content_type);
  if (charset == "utf-16be") return utf16_lossy(body, true);
  if (charset == "utf-16le" || charset == "utf-16") return utf16_lossy(body, false);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii") return latin1(body);
  return platform::utf8_lossy(body);
}

asio::awaitable<std::string> call_daemon_rpc_text(const DaemonClient& client, std::string_view rpc,
                                                  const nlohmann::json& body) {
  std::string text = json::write(body);
  co_return co_await call_daemon_rpc_body(client, rpc, std::move(text));
}

// The coroutine keeps only a reference to the client and a view of the name, so both must outlive
// the await; the body text is owned.
asio::awaitable<std::string> call_daemon_rpc_body(const DaemonClient& client, std::string_view rpc,
                                                  std::string body_text) {
  DaemonRequest request{.method = "POST",
                        .path = "/v1/call/" + std::string(rpc),
                        .json_body = std::move(body_text),
                        .total_timeout = client.total_timeout()};
  DaemonAnswer answer = co_await send_daemon_request(client, std::move(request));
  std::string text;
  try {
    text = co_await answer.read_all();
  } catch (const boost::system::system_error& e) {
    // An answer cut off midway ends here even when its status was an error, because the status is
    // checked only after the full read.
    throw DaemonClientError::transport(e.code().message());
  }
  const auto status = answer.status();
  if (status < 200 || status > 299) throw daemon_error_from_answer(status, text);
  co_return text;
}

asio::awaitable<ipc::PingResponse> ping_daemon_endpoint(const DaemonClient& client) {
  DaemonRequest request{.method = "GET", .path = "/_ipc/ping", .total_timeout = client.total_timeout()};
  DaemonAnswer answer = co_await send_daemon_request(client, std::move(request));
  const auto status = answer.status();
  // Empty means the read failed, which differs from a body of zero length. The failure is held
  // back so that the status can be judged first.
  std::optional<std::string> text;
  std::string read_failure;
  try {
    text = co_await answer.read_all();
  } catch (const boost::system::system_error& e) {
    read_failure = e.code().message();
  }
  if (status < 200 || status > 299) {
    // The typed envelope is not tried here: a 503 stays Http, with an empty body if reading it
    // failed.
    throw DaemonClientError::http(status, text ? decode_answer_text(*text, answer.content_type()) : std::string{});
  }
  // With a 2xx status a failed read counts as Decode, where an ordinary call reports Transport.
  if (!text) throw DaemonClientError::decode(read_failure);
  co_return decode_daemon_result<ipc::PingResponse>(*text);
}

}  // namespace tidewharf::core::rpc


