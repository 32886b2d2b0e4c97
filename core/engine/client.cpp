#include "core/engine/client.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/engine/api_version.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/idle_connections.hpp"
#include "core/engine/raw_stream.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::engine {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

using UnixStream = beast::basic_stream<asio::local::stream_protocol>;
using TcpStream = beast::tcp_stream;

// Turns a failed step into the client's error: a timer expiry is a time-out,
// a failed connect keeps its system error, anything later is transport.
[[noreturn]] void fail(const EngineEndpoint& ep, beast::error_code ec, bool connecting) {
  if (ec == beast::error::timeout) throw EngineError::timeout(ep.to_string());
  if (connecting) throw EngineError::connect(ep.to_string(), ec);
  throw EngineError::transport(ep.to_string(), ec.message());
}

http::request_header<> head(const EngineRequest& r, const std::string& version, const EngineEndpoint& ep) {
  http::request_header<> req;
  req.method_string(r.method);
  req.target(r.versioned ? "/v" + version + r.target : r.target);
  req.version(11);
  req.set(http::field::host, ep.kind == EngineEndpoint::Kind::Unix ? "docker" : ep.host);
  req.set(http::field::user_agent, "tidewharf");
  for (const auto& [k, v] : r.headers) req.set(k, v);
  if (r.body || r.body_file || r.body_pieces) req.set(http::field::content_type, r.content_type);
  return req;
}

// A request whose body is sent chunked, piece by piece as its source gives
// them.
struct PiecewiseRequest {
  http::request<http::empty_body> head;
  std::function<asio::awaitable<std::optional<std::string>>()> pieces;
};

PiecewiseRequest piecewise_request(const EngineRequest& r, const std::string& version, const EngineEndpoint& ep) {
  PiecewiseRequest req{http::request<http::empty_body>(head(r, version, ep)), r.body_pieces};
  req.head.chunked(true);
  return req;
}

// Beast's file body that remembers a failure to read its file, so the
// failed write is reported as the file's error, not as a broken connection.
struct CheckedFileBody {
  struct value_type : http::file_body::value_type {
    beast::error_code read_error;
  };

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class writer {
   public:
    using const_buffers_type = http::file_body::writer::const_buffers_type;

    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>& h, value_type& body) : inner_(h, body), body_(body) {}

    void init(beast::error_code& ec) {
      inner_.init(ec);
      note(ec);
    }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      auto out = inner_.get(ec);
      note(ec);
      return out;
    }

   private:
    void note(const beast::error_code& ec) {
      if (ec) body_.read_error = ec;
    }
    http::file_body::writer inner_;
    value_type& body_;
  };
};

http::request<http::string_body> string_request(const EngineRequest& r, const std::string& version,
                                                const EngineEndpoint& ep) {
  http::request<http::string_body> req(head(r, version, ep));
  if (r.body) req.body() = *r.body;
  req.prepare_payload();
  return req;
}

http::request<CheckedFileBody> file_request(const EngineRequest& r, const std::string& version,
                                            const EngineEndpoint& ep) {
  http::request<CheckedFileBody> req(head(r, version, ep));
  beast::error_code ec;
  req.body().open(r.body_file->c_str(), beast::file_mode::scan, ec);
  if (ec) throw std::system_error(ec);
  req.prepare_payload();
  return req;
}

// The socket address of a Unix endpoint. A path the address cannot hold
// (longer than the 107 bytes of sun_path) fails as a connect that could not
// reach the engine, so every caller that tells failures apart by the
// engine's error sees it as one.
asio::local::stream_protocol::endpoint unix_address(const EngineEndpoint& ep) {
  try {
    return asio::local::stream_protocol::endpoint(ep.socket_path);
  } catch (const boost::system::system_error& e) {
    fail(ep, e.code(), true);
  }
}

template <class Stream>
asio::awaitable<void> open(Stream& stream, const EngineEndpoint& ep,
                           std::chrono::milliseconds timeout) {
  stream.expires_after(timeout);
  if constexpr (std::is_same_v<Stream, UnixStream>) {
    const asio::local::stream_protocol::endpoint address = unix_address(ep);
    beast::error_code ec;
    co_await stream.async_connect(address, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) fail(ep, ec, true);
  } else {
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    beast::error_code ec;
    auto results = co_await resolver.async_resolve(ep.host, std::to_string(ep.port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec) fail(ep, ec, true);
    co_await stream.async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) fail(ep, ec, true);
    // A kept connection carries request after request: no request may wait
    // on the acknowledgement of the one before.
    stream.socket().set_option(asio::ip::tcp::no_delay(true), ec);
  }
}

// Puts a kept connection's descriptor under the stream; false (the
// descriptor closed) when it cannot be.
template <class Stream>
bool adopt_kept(Stream& stream, int fd) {
  beast::error_code ec;
  if constexpr (std::is_same_v<Stream, UnixStream>) {
    stream.socket().assign(asio::local::stream_protocol(), fd, ec);
  } else {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    const bool v6 = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.ss_family == AF_INET6;
    stream.socket().assign(v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, ec);
  }
  if (ec) ::close(fd);
  return !ec;
}

// A kept connection that turned out closed before it took the request: the
// request is sent again on a new connection.
struct KeptConnectionGone {};

std::map<std::string, std::string> header_map(const http::fields& fields) {
  std::map<std::string, std::string> out;
  for (const auto& f : fields) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[name] = std::string(f.value());
  }
  return out;
}

}  // namespace

// One open exchange whose head has been read: the body is pulled from it.
struct EngineBodyReader::Connection {
  virtual ~Connection() = default;
  // Reads body bytes into [data, data + size); 0 once the body has ended.
  virtual asio::awaitable<std::size_t> read_some(char* data, std::size_t size) = 0;
  virtual bool done() const = 0;
  // Lifts the deadline for the rest of the body (endless streams).
  virtual void expires_never() = 0;
  // After a switch of protocols: the bytes already read past the head, and
  // the connection's socket, which the caller owns from then on.
  virtual std::string take_buffered() = 0;
  virtual int release_socket() = 0;
  virtual std::optional<int> release_if_keepable() = 0;
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::optional<std::uint64_t> content_length;
  // One read buffer for the whole body: streams send many small pieces, and
  // a fresh buffer per piece costs more than the piece itself.
  std::string scratch;
};

namespace {

constexpr std::size_t kReadCapacity = 16 * 1024;

template <class Stream>
struct StreamConnection final : EngineBodyReader::Connection {
  StreamConnection(const EngineEndpoint& endpoint, asio::any_io_executor ex) : ep(endpoint), stream(ex) {
    parser.body_limit(boost::none);
    // Beast reads at most the buffer's free capacity (512 bytes at least):
    // without room reserved, a large answer arrives in hundreds of small
    // reads, each one a trip through the executor.
    buffer.reserve(kReadCapacity);
  }
  ~StreamConnection() override {
    beast::error_code ignored;
    stream.socket().shutdown(asio::socket_base::shutdown_both, ignored);
  }

  // Sends on the kept connection `kept` when there is one, else on a new
  // one. A kept connection found closed throws KeptConnectionGone when the
  // request can be sent again: its sending failed (so the engine never had
  // it whole), or no byte of an answer came to a request that asks for
  // nothing to be done (`resend_safe`). A file body is never sent twice.
  template <class Body>
  asio::awaitable<void> start(http::request<Body> req, std::chrono::milliseconds timeout, std::optional<int> kept,
                              bool resend_safe) {
    constexpr bool file_body = std::is_same_v<Body, CheckedFileBody>;
    if (kept) {
      if (!adopt_kept(stream, *kept)) throw KeptConnectionGone{};
      stream.expires_after(timeout);
    } else {
      co_await open(stream, ep, timeout);
    }
    beast::error_code ec;
    auto with_ec = asio::redirect_error(asio::use_awaitable, ec);
    co_await http::async_write(stream, req, with_ec);
    if constexpr (file_body) {
      if (req.body().read_error) throw std::system_error(req.body().read_error);
    }
    if (ec && kept && !file_body && ec != beast::error::timeout) throw KeptConnectionGone{};
    if (ec) fail(ep, ec, false);
    co_await read_head(kept, resend_safe && !file_body);
  }

  // The head, then every piece as a chunk and the last chunk. The budget
  // counts each write, not the waits for the source: a pipe's writer may
  // take its time.
  asio::awaitable<void> start(PiecewiseRequest req, std::chrono::milliseconds timeout) {
    co_await open(stream, ep, timeout);
    beast::error_code ec;
    auto with_ec = asio::redirect_error(asio::use_awaitable, ec);
    http::request_serializer<http::empty_body> serializer(req.head);
    co_await http::async_write_header(stream, serializer, with_ec);
    if (ec) fail(ep, ec, false);
    for (;;) {
      stream.expires_never();
      std::optional<std::string> piece = co_await req.pieces();
      stream.expires_after(timeout);
      if (piece && piece->empty()) continue;
      if (piece) {
        co_await asio::async_write(stream, http::make_chunk(asio::buffer(*piece)), with_ec);
      } else {
        co_await asio::async_write(stream, http::make_chunk_last(), with_ec);
      }
      if (ec) fail(ep, ec, false);
      if (!piece) break;
    }
    co_await read_head(std::nullopt, false);
  }

  // Reads the answer's head. A kept connection found closed with nothing
  // read throws KeptConnectionGone when the request may be sent again.
  asio::awaitable<void> read_head(std::optional<int> kept, bool resend_safe) {
    beast::error_code ec;
    auto with_ec = asio::redirect_error(asio::use_awaitable, ec);
    co_await http::async_read_header(stream, buffer, parser, with_ec);
    if (ec && kept && resend_safe && ec != beast::error::timeout && !parser.got_some() && buffer.size() == 0) {
      throw KeptConnectionGone{};
    }
    if (ec) fail(ep, ec, false);
    status = parser.get().result_int();
    headers = header_map(parser.get().base());
    if (auto length = parser.content_length()) content_length = *length;
  }

  asio::awaitable<std::size_t> read_some(char* data, std::size_t size) override {
    beast::error_code ec;
    auto with_ec = asio::redirect_error(asio::use_awaitable, ec);
    while (!parser.is_done()) {
      parser.get().body().data = data;
      parser.get().body().size = size;
      // read_some: hand over what has arrived instead of waiting for a full
      // buffer, so an event stream delivers each message as it comes.
      co_await http::async_read_some(stream, buffer, parser, with_ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) fail(ep, ec, false);
      std::size_t got = size - parser.get().body().size;
      if (got > 0) co_return got + take_buffered(data + got, size - got);
    }
    co_return 0;
  }

  // Parses what has already arrived into [data, data + size) without
  // waiting for more: a stream of many small chunks then costs one pass
  // per read from the socket, not one per chunk.
  std::size_t take_buffered(char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size && buffer.size() > 0 && !parser.is_done()) {
      parser.get().body().data = data + got;
      parser.get().body().size = size - got;
      beast::error_code ec;
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      const std::size_t filled = (size - got) - parser.get().body().size;
      got += filled;
      if (ec == http::error::need_buffer || ec == http::error::need_more) break;
      if (ec) fail(ep, ec, false);
      if (used == 0 && filled == 0) break;
    }
    return got;
  }

  bool done() const override { return parser.is_done(); }
  void expires_never() override { stream.expires_never(); }

  // The connection's descriptor, taken out of the stream, when the exchange
  // ended cleanly and the engine keeps the connection open; else nullopt
  // (the connection then closes with this object).
  std::optional<int> release_if_keepable() override {
    if (!parser.is_done() || parser.need_eof() || !parser.get().keep_alive() || buffer.size() != 0 || status == 101) {
      return std::nullopt;
    }
    stream.expires_never();
    beast::error_code ec;
    const int fd = stream.socket().release(ec);
    if (ec) return std::nullopt;
    return fd;
  }

  std::string take_buffered() override {
    std::string out = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    return out;
  }
  int release_socket() override {
    stream.expires_never();
    beast::error_code ec;
    const int fd = stream.socket().release(ec);
    if (ec) fail(ep, ec, false);
    return fd;
  }

  EngineEndpoint ep;
  Stream stream;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
};

constexpr std::size_t kPiece = 64 * 1024;

template <class Body>
asio::awaitable<std::unique_ptr<EngineBodyReader::Connection>> connect_and_send(
    const EngineEndpoint& ep, http::request<Body> req, std::chrono::milliseconds timeout, std::optional<int> kept,
    bool resend_safe) {
  auto ex = co_await asio::this_coro::executor;
  if (ep.kind == EngineEndpoint::Kind::Unix) {
    auto conn = std::make_unique<StreamConnection<UnixStream>>(ep, ex);
    co_await conn->start(std::move(req), timeout, kept, resend_safe);
    co_return conn;
  }
  auto conn = std::make_unique<StreamConnection<TcpStream>>(ep, ex);
  co_await conn->start(std::move(req), timeout, kept, resend_safe);
  co_return conn;
}

// Always on a new connection: a body read as it is sent can never be sent
// again on another.
asio::awaitable<std::unique_ptr<EngineBodyReader::Connection>> connect_and_send_pieces(const EngineEndpoint& ep,
                                                                                      PiecewiseRequest req,
                                                                                      std::chrono::milliseconds timeout) {
  auto ex = co_await asio::this_coro::executor;
  if (ep.kind == EngineEndpoint::Kind::Unix) {
    auto conn = std::make_unique<StreamConnection<UnixStream>>(ep, ex);
    co_await conn->start(std::move(req), timeout);
    co_return conn;
  }
  auto conn = std::make_unique<StreamConnection<TcpStream>>(ep, ex);
  co_await conn->start(std::move(req), timeout);
  co_return conn;
}

asio::awaitable<std::unique_ptr<EngineBodyReader::Connection>> connect_and_send_once(
    const EngineEndpoint& ep, const EngineRequest& request, const std::string& version,
    std::chrono::milliseconds timeout, std::optional<int> kept) {
  const bool resend_safe = request.method == "GET" || request.method == "HEAD";
  // Named requests: GCC 12 mishandles class temporaries inside a co_await operand.
  if (request.body_pieces) {
    auto req = piecewise_request(request, version, ep);
    auto conn = co_await connect_and_send_pieces(ep, std::move(req), timeout);
    co_return conn;
  }
  if (request.body_file) {
    auto req = file_request(request, version, ep);
    auto conn = co_await connect_and_send(ep, std::move(req), timeout, kept, resend_safe);
    co_return conn;
  }
  auto req = string_request(request, version, ep);
  auto conn = co_await connect_and_send(ep, std::move(req), timeout, kept, resend_safe);
  co_return conn;
}

// Sends on a kept connection of `idle` when one is there, else (or when
// the kept one turns out closed before it took the request) on a new one.
// Without `idle` every request has a connection of its own.
asio::awaitable<std::unique_ptr<EngineBodyReader::Connection>> connect_and_send(
    const EngineEndpoint& ep, const EngineRequest& request, const std::string& version,
    std::chrono::milliseconds timeout, IdleConnections* idle = nullptr) {
  std::optional<int> kept = idle && !request.body_pieces ? idle->take() : std::nullopt;
  if (kept) {
    try {
      co_return co_await connect_and_send_once(ep, request, version, timeout, kept);
    } catch (const KeptConnectionGone&) {
      // Sent again below, on a new connection.
    }
  }
  auto conn = co_await connect_and_send_once(ep, request, version, timeout, std::nullopt);
  co_return conn;
}

// Reads the whole remaining body straight into one string: sized once when
// the engine gives the length, grown piece by piece otherwise.
asio::awaitable<std::string> read_all(EngineBodyReader::Connection& conn) {
  std::string body;
  std::size_t used = 0;
  // Sized up front from the announced length, but never beyond a bound an
  // engine could abuse to make us allocate what it never sends.
  constexpr std::uint64_t kMaxUpFront = 16 * 1024 * 1024;
  if (conn.content_length) body.resize(static_cast<std::size_t>(std::min(*conn.content_length, kMaxUpFront)));
  while (!conn.done()) {
    if (used == body.size() || (!conn.content_length && body.size() - used < kPiece / 4)) {
      body.resize(used + kPiece);
    }
    std::size_t got = co_await conn.read_some(body.data() + used, body.size() - used);
    if (got == 0) break;
    used += got;
  }
  body.resize(used);
  co_return body;
}

// One whole exchange: the head, then the body into the response. The
// connection goes back to `idle` when the engine keeps it open.
asio::awaitable<EngineResponse> send(const EngineEndpoint& ep, const EngineRequest& request,
                                     const std::string& version, std::chrono::milliseconds timeout,
                                     IdleConnections& idle) {
  auto conn = co_await connect_and_send(ep, request, version, timeout, &idle);
  EngineResponse out;
  out.status = conn->status;
  out.headers = std::move(conn->headers);
  out.body = co_await read_all(*conn);
  if (std::optional<int> fd = conn->release_if_keepable()) idle.put(*fd);
  co_return out;
}

// A connection whose reply is no error: an error status fails with the
// engine's message, read from the body.
asio::awaitable<std::unique_ptr<EngineBodyReader::Connection>> open_answered(const EngineEndpoint& ep,
                                                                            const EngineRequest& request,
                                                                            const std::string& version,
                                                                            std::chrono::milliseconds timeout) {
  auto conn = co_await connect_and_send(ep, request, version, timeout);
  if (conn->status >= 400) {
    std::string body = co_await read_all(*conn);
    throw EngineError::api(conn->status, engine_error_message(conn->status, body));
  }
  co_return conn;
}

}  // namespace

struct EngineClient::State {
  EngineEndpoint endpoint;
  EngineClientOptions options;
  std::mutex mutex;
  std::optional<std::string> version;
  std::shared_ptr<IdleConnections> idle = std::make_shared<IdleConnections>();
};

EngineClient::EngineClient(EngineEndpoint endpoint, EngineClientOptions options)
    : state_(std::make_shared<State>()), timeout_(options.timeout) {
  state_->endpoint = std::move(endpoint);
  if (options.pinned_version.empty()) options.pinned_version = std::string(kPinnedApiVersion);
  state_->options = std::move(options);
}

const EngineEndpoint& EngineClient::endpoint() const { return state_->endpoint; }

EngineClient EngineClient::with_timeout(std::chrono::milliseconds timeout) const {
  EngineClient out = *this;
  out.timeout_ = timeout;
  return out;
}


asio::awaitable<std::string> EngineClient::api_version() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->version) co_return *state_->version;
  }
  EngineRequest ping{.method = "GET", .target = "/_ping", .versioned = false};
  auto reply = co_await send(state_->endpoint, ping, "", timeout_, *state_->idle);
  std::optional<std::string_view> advertised;
  if (auto it = reply.headers.find("api-version"); it != reply.headers.end()) {
    advertised = it->second;
  }
  std::string version = negotiate_api_version(advertised, state_->options.pinned_version);
  std::lock_guard lock(state_->mutex);
  state_->version = version;
  co_return version;
}

asio::awaitable<EngineResponse> EngineClient::exchange(EngineRequest request) {
  std::string version;
  if (request.versioned) version = co_await api_version();
  auto reply = co_await send(state_->endpoint, request, version, timeout_, *state_->idle);
  co_return reply;
}

asio::awaitable<nlohmann::json> EngineClient::call_json(EngineRequest request) {
  EngineResponse reply = co_await exchange(std::move(request));
  if (reply.status >= 400) throw EngineError::api(reply.status, engine_error_message(reply.status, reply.body));
  if (reply.body.empty()) co_return nlohmann::json();
  try {
    co_return json::parse(reply.body);
  } catch (const json::Error& e) {
    throw EngineError::transport(state_->endpoint.to_string(),
                                 std::string("the engine's answer is not JSON: ") + e.what());
  }
}

asio::awaitable<nlohmann::json> EngineClient::get_json(std::string target) {
  // A named request: GCC 12 mishandles class temporaries inside a co_await operand.
  EngineRequest request{.method = "GET", .target = std::move(target)};
  auto value = co_await call_json(std::move(request));
  co_return value;
}

asio::awaitable<EngineBodyReader> EngineClient::open_stream(EngineRequest request) {
  std::string version;
  if (request.versioned) version = co_await api_version();
  auto conn = co_await open_answered(state_->endpoint, request, version, timeout_);
  conn->expires_never();
  co_return EngineBodyReader(std::move(conn));
}

asio::awaitable<EngineRawStream> EngineClient::open_raw(EngineRequest request) {
  std::string version;
  if (request.versioned) version = co_await api_version();
  auto conn = co_await open_answered(state_->endpoint, request, version, timeout_);
  if (conn->status != 101 && conn->status != 200) {
    throw EngineError::transport(state_->endpoint.to_string(),
                                 "the engine did not switch the connection (status " + std::to_string(conn->status) + ")");
  }
  std::string buffered = conn->take_buffered();
  const int fd = conn->release_socket();
  auto executor = co_await asio::this_coro::executor;
  co_return EngineRawStream(executor, fd, std::move(buffered), conn->status, state_->endpoint.to_string());
}

asio::awaitable<unsigned> EngineClient::stream(EngineRequest request,
                                               std::function<void(std::string_view)> on_data) {
  EngineBodyReader reader = co_await open_stream(std::move(request));
  while (true) {
    auto piece = co_await reader.next();
    if (!piece) break;
    if (on_data) on_data(*piece);
  }
  co_return reader.status();
}

EngineBodyReader::EngineBodyReader(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
EngineBodyReader::EngineBodyReader(EngineBodyReader&&) noexcept = default;
EngineBodyReader& EngineBodyReader::operator=(EngineBodyReader&&) noexcept = default;
EngineBodyReader::~EngineBodyReader() = default;

unsigned EngineBodyReader::status() const { return connection_->status; }

asio::awaitable<std::optional<std::string>> EngineBodyReader::next() {
  if (connection_->done()) co_return std::nullopt;
  std::string& scratch = connection_->scratch;
  if (scratch.size() != kPiece) scratch.resize(kPiece);
  std::size_t got = co_await connection_->read_some(scratch.data(), scratch.size());
  if (got == 0) co_return std::nullopt;
  co_return std::string(scratch.data(), got);
}

std::string engine_error_message(unsigned status, std::string_view body) {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object()) {
    auto it = parsed.find("message");
    if (it != parsed.end() && it->is_string()) return it->get<std::string>();
  }
  std::string_view trimmed = body;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  if (!trimmed.empty()) return std::string(trimmed);
  return std::string(http::obsolete_reason(static_cast<http::status>(status)));
}

}  // namespace tidewharf::core::engine
