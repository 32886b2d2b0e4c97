#include "cli/stream/client.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "cli/beast_request.hpp"
#include "cli/client.hpp"
#include "cli/daemon_discovery.hpp"
#include "cli/http_client.hpp"
#include "ipc_types/confirm_body.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::cli::stream {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The body is read through a buffer of this size; a longer line is
// gathered whole.
constexpr std::size_t kReadBuffer = 8192;

using Clock = std::chrono::steady_clock;

// Now plus the time-out, or none when that instant cannot be represented.
std::optional<Clock::time_point> deadline_after(HeartbeatTimeout timeout) {
  const auto now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (room.count() < 0 || timeout.count() > static_cast<std::uint64_t>(room.count())) return std::nullopt;
  return now + std::chrono::milliseconds(static_cast<std::int64_t>(timeout.count()));
}

CliError heartbeat_error(HeartbeatTimeout timeout) {
  // A deadline that could be represented fits in nanoseconds.
  return CliError::heartbeat_timeout(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<std::int64_t, std::milli>(static_cast<std::int64_t>(timeout.count()))));
}

// The error frame first, in JSON output; a failure to print it replaces the
// error.
[[noreturn]] void fail_reported(const StreamCall& call, const CliError& error) {
  if (call.closing_error_frame) print_stream_error_frame(error);
  throw error;
}

std::string json_member_text(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool has_string(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string();
}

// The charset a Content-Type names, lower-cased; empty when none.
std::string charset_of(std::string_view content_type) {
  std::string lower;
  for (const char c : content_type) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  auto value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  std::erase(value, '"');
  return platform::trim_unicode_space(value);
}

// Latin-1 bytes as UTF-8: each byte is its own code point.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string decode_body_text(std::string_view content_type, std::string_view body) {
  // A byte-order mark names the encoding whatever the header says.
  if (body.starts_with("\xEF\xBB\xBF")) return platform::utf8_lossy(body.substr(3));
  const auto charset = charset_of(content_type);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" || charset == "us-ascii") {
    return latin1_to_utf8(body);
  }
  return platform::utf8_lossy(body);
}

// The reply's socket and the heartbeat timer. The timer cancels the read
// it was armed for; an interrupt cancels the read through the coroutine.
// Shared with the timer's handler, which may run after the call is gone.
struct Connection : std::enable_shared_from_this<Connection> {
  explicit Connection(const asio::any_io_executor& executor) : socket(executor), timer(executor) {}

  void arm(Clock::time_point deadline) {
    timer.expires_at(deadline);
    timer.async_wait([weak = weak_from_this(), armed = ++generation](const boost::system::error_code& ec) {
      const auto self = weak.lock();
      if (ec || !self || self->generation != armed) return;
      self->expired = true;
      boost::system::error_code ignored;
      self->socket.cancel(ignored);
    });
  }
  // Whether the deadline passed during the read.
  bool disarm() {
    ++generation;
    timer.cancel();
    return std::exchange(expired, false);
  }

  asio::ip::tcp::socket socket;
  asio::steady_timer timer;
  std::uint64_t generation = 0;
  bool expired = false;
};

}  // namespace

ErrorEnvelope read_error_envelope(const std::string& body_text) {
  std::optional<nlohmann::json> value;
  try {
    value = json::parse(body_text);
  } catch (const json::Error&) {
    return {};  // not JSON
  }
  if (!value->is_object()) return {};
  const auto error = value->find("error");
  if (error == value->end()) return {};
  if (error->is_string()) return {ErrorEnvelope::Kind::Text, error->get<std::string>()};
  if (!error->is_object()) return {};
  ErrorEnvelope out{ErrorEnvelope::Kind::Object};
  if (has_string(*error, "code")) out.code = json_member_text(*error, "code");
  if (has_string(*error, "message")) out.message = json_member_text(*error, "message");
  return out;
}

CliError read_stream_error_response(unsigned status, std::string_view content_type, std::string_view body) {
  const std::string text = decode_body_text(content_type, body);
  const ErrorEnvelope envelope = read_error_envelope(text);
  switch (envelope.kind) {
    case ErrorEnvelope::Kind::Object:
      return CliError::stream_error(envelope.code.value_or("upstream_error"), envelope.message.value_or(text));
    case ErrorEnvelope::Kind::Text: return CliError::stream_error("upstream_error", envelope.text);
    case ErrorEnvelope::Kind::None: break;
  }
  return CliError::stream_error("http_" + std::to_string(status), text);
}

asio::awaitable<void> run_stream_lines(StreamCall call, LineStep step) {
  const HeartbeatTimeout timeout = stream_heartbeat_timeout();
  const auto discovery = read_daemon_discovery();
  HttpRequest request;
  try {
    request = daemon_request(discovery, "POST", call.route, call.host);
  } catch (const CliError& e) {
    // A header value that cannot be sent: the request cannot be built.
    if (e.kind() != CliError::Kind::OtherError) throw;
    throw CliError::http(e.message());
  }
  const auto url = request_url(request);
  auto http_fail = [&](const beast::error_code& ec) {
    return CliError::http("request to " + url + " failed: " + ec.message());
  };

  auto executor = co_await asio::this_coro::executor;
  auto connection = std::make_shared<Connection>(executor);
  auto& stream = connection->socket;
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), request.port);
  auto [connect_ec] = co_await stream.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  if (connect_ec) throw http_fail(connect_ec);

  // The two members in byte order: "confirm" first, then "params".
  const ipc::ConfirmBody<nlohmann::json> body{std::move(call.params), call.confirm};
  request.json_body = json::write(json::to_value(body));
  auto req = beast_request(std::move(request));
  auto [write_ec, written] = co_await http::async_write(stream, req, asio::as_tuple(asio::use_awaitable));
  (void)written;
  if (write_ec) throw http_fail(write_ec);

  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  auto [head_ec, head_read] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)head_read;
  if (head_ec) throw http_fail(head_ec);

  const unsigned status = parser.get().result_int();
  if (status < 200 || status > 299) {
    const std::string content_type(parser.get()[http::field::content_type]);
    http::response_parser<http::string_body> whole(std::move(parser));
    whole.body_limit(std::numeric_limits<std::uint64_t>::max());
    auto [body_ec, body_read] = co_await http::async_read(stream, buffer, whole, asio::as_tuple(asio::use_awaitable));
    (void)body_read;
    // A body that cannot be read leaves the text empty.
    const std::string body = body_ec ? std::string() : whole.get().body();
    fail_reported(call, read_stream_error_response(status, content_type, body));
  }

  // The bytes read and not yet handled are pending[start, end): handled
  // lines are dropped only before the next read, not one by one.
  std::string pending;
  std::size_t start = 0;
  std::size_t scanned = 0;  // of pending, known to hold no line feed
  bool body_done = parser.is_done();
  bool timed_out = false;
  char chunk[kReadBuffer];
  for (;;) {
    // One deadline per line, however many reads the line takes.
    const auto deadline = deadline_after(timeout);
    std::string line;
    for (;;) {
      const auto newline = pending.find('\n', std::max(start, scanned));
      if (newline != std::string::npos) {
        line.assign(pending, start, newline - start);
        start = newline + 1;
        break;
      }
      scanned = pending.size();
      if (body_done) {
        if (start == pending.size()) co_return;
        line.assign(pending, start);
        start = pending.size();
        break;
      }
      // Bytes the reader already holds are parsed before the deadline is
      // looked at: a line at hand is handled even with a time-out of 0.
      // After a time-out nothing more is waited for.
      if (timed_out || (deadline && Clock::now() >= *deadline && buffer.size() == 0)) {
        fail_reported(call, heartbeat_error(timeout));
      }
      parser.get().body().data = chunk;
      parser.get().body().size = sizeof chunk;
      if (deadline) connection->arm(*deadline);
      // Some progress, not the whole body: a frame is handled as it comes.
      auto [read_ec, read] =
          co_await http::async_read_some(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      (void)read;
      timed_out = connection->disarm();
      pending.erase(0, start);
      scanned -= start;
      start = 0;
      pending.append(chunk, sizeof chunk - parser.get().body().size);
      if (read_ec == http::error::need_buffer) read_ec = {};
      // The read the deadline cancelled; what it had is kept.
      if (timed_out) continue;
      if (read_ec) throw CliError::io("reading the stream from " + url + " failed: " + read_ec.message());
      body_done = parser.is_done();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const auto bad = platform::invalid_utf8_at(line)) {
      throw CliError::io("stream line is not valid UTF-8 (byte " + std::to_string(*bad) + ")");
    }
    if (platform::trim_unicode_space(line).empty()) continue;
    if (step(line) == StepAnswer::Stop) co_return;
  }
}

}  // namespace tidewharf::cli::stream
