#include "core/rpc/server_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <tuple>
#include <vector>

#include <sys/socket.h>

#include "core/async/await_on.hpp"
#include "core/async/failure_of.hpp"
#include "core/async/spawn.hpp"
#include "core/rpc/accept_error.hpp"
#include "core/rpc/descriptor_budget.hpp"
#include "core/rpc/server_connections.hpp"
#include "core/rpc/stream_exchange.hpp"
#include "core/rpc/request_body.hpp"
#include "core/websocket/frame_socket.hpp"
#include "core/websocket/server_socket.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::rpc {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

using connections::close_now;
using connections::Connection;
using connections::Sessions;

// The request as the router sees it, its body still unread.
HttpRequest head_of(const http::request_header<>& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) {
    request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  return request;
}

HttpRequest to_request(http::request<http::string_body>&& message) {
  HttpRequest request = head_of(message);
  request.body = std::move(message.body());
  return request;
}

template <class Message>
void copy_headers(Message& message, const HttpResponse& response) {
  for (const auto& h : response.headers) message.insert(h.name, h.value);
}

// Finishes once the client has closed its end or the connection failed (or
// was closed by a stop). Anything the client sends meanwhile is discarded.
asio::awaitable<void> client_gone(tcp::socket& socket) {
  std::array<char, 512> sink;
  while (true) {
    auto read = socket.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(read);
    if (ec) co_return;
  }
}

// How much a client may send past a request while its answer is being
// made before the server stops reading (and watching for its departure)
// until the answer is out.
constexpr std::size_t kReadAheadLimit = 64 * 1024;

// Finishes once the client has closed its end or the connection failed,
// while its call runs. What the client sends meanwhile (its next request)
// is kept in `buffer` for the request after; past kReadAheadLimit the watch
// waits without reading.
asio::awaitable<void> client_departed(tcp::socket& socket, beast::flat_buffer& buffer) {
  while (buffer.size() < kReadAheadLimit) {
    auto read = socket.async_read_some(buffer.prepare(kReadAheadLimit - buffer.size()),
                                       asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(read);
    // Bytes a read took in before it was cancelled are kept too.
    buffer.commit(n);
    if (ec) co_return;
  }
  asio::steady_timer until_cancelled(socket.get_executor(), Clock::time_point::max());
  auto wait = until_cancelled.async_wait(asio::as_tuple(asio::use_awaitable));
  co_await std::move(wait);
}

// One wait for the client (a read of a head or a body, a write of an
// answer) within the head's bound: a client that sends or reads nothing
// cannot hold the connection.
template <class Operation>
asio::awaitable<boost::system::error_code> within_bound(Connection& c, Clock::duration bound, Operation operation) {
  c.deadline.bound(bound);
  auto [ec, n] = co_await operation();
  c.deadline.lift();
  co_return ec;
}

asio::awaitable<boost::system::error_code> write_message(Connection& c, Clock::duration bound, auto& message) {
  auto written = within_bound(c, bound, [&c, &message] {
    return http::async_write(c.socket, message, asio::as_tuple(asio::use_awaitable));
  });
  boost::system::error_code ec = co_await std::move(written);
  co_return ec;
}

// Pulls the body's chunks and writes each as it comes, to the last chunk,
// each write within the bound (the wait for the next chunk has none).
// Unframed, for a client of HTTP/1.0, the pieces go out as they are and
// the connection's end ends the body.
asio::awaitable<boost::system::error_code> write_chunks(Connection& c, HttpResponse& response, bool framed,
                                                        const Sessions& sessions, Clock::duration bound) {
  while (true) {
    if (sessions.stopping()) co_return asio::error::operation_aborted;
    std::optional<BodyChunk> chunk = co_await response.stream();
    if (!chunk) break;
    if (chunk->empty()) continue;
    // A spliced text goes out from where it lies, not copied into the chunk.
    const std::vector<asio::const_buffer> pieces = chunk->buffers();
    auto sent = within_bound(c, bound, [&c, &pieces, framed] {
      return framed ? asio::async_write(c.socket, http::make_chunk(pieces), asio::as_tuple(asio::use_awaitable))
                    : asio::async_write(c.socket, pieces, asio::as_tuple(asio::use_awaitable));
    });
    const boost::system::error_code chunk_ec = co_await std::move(sent);
    if (chunk_ec) co_return chunk_ec;
  }
  if (!framed) co_return boost::system::error_code{};
  auto last = within_bound(c, bound, [&c] {
    return asio::async_write(c.socket, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
  });
  const boost::system::error_code last_ec = co_await std::move(last);
  co_return last_ec;
}

// The client's departure is watched for the whole stream, beside the
// writes, so a quiet stream notices at once, not at its next line, and a
// fast one pays for no watch per chunk. A client of HTTP/1.0 cannot read a
// chunked body: it gets the body unframed, ended by the connection's close.
asio::awaitable<boost::system::error_code> write_streamed(Connection& c, HttpResponse& response, unsigned version,
                                                          const Sessions& sessions, Clock::duration bound) {
  const bool framed = version >= 11;
  http::response<http::empty_body> head(static_cast<http::status>(response.status), version);
  copy_headers(head, response);
  head.chunked(framed);
  head.keep_alive(false);
  http::response_serializer<http::empty_body> serializer(head);
  auto written = within_bound(c, bound, [&c, &serializer] {
    return http::async_write_header(c.socket, serializer, asio::as_tuple(asio::use_awaitable));
  });
  const boost::system::error_code ec = co_await std::move(written);
  if (ec) co_return ec;
  auto raced = co_await (write_chunks(c, response, framed, sessions, bound) || client_gone(c.socket));
  if (raced.index() == 1) co_return asio::error::connection_aborted;
  co_return std::get<0>(raced);
}

asio::awaitable<boost::system::error_code> write_response(Connection& c, HttpResponse& response, bool head,
                                                          unsigned version, bool keep_alive, const Sessions& sessions,
                                                          Clock::duration bound) {
  if (response.stream && !head) {
    boost::system::error_code ec = co_await write_streamed(c, response, version, sessions, bound);
    co_return ec;
  }
  if (head) {
    // HEAD: the GET answer's headers, its length, no body.
    http::response<http::empty_body> message(static_cast<http::status>(response.status), version);
    copy_headers(message, response);
    message.keep_alive(keep_alive);
    message.content_length(response.body.size());
    boost::system::error_code ec = co_await write_message(c, bound, message);
    co_return ec;
  }
  http::response<http::string_body> message(static_cast<http::status>(response.status), version);
  copy_headers(message, response);
  message.keep_alive(keep_alive);
  message.body() = std::move(response.body);
  message.prepare_payload();
  boost::system::error_code ec = co_await write_message(c, bound, message);
  co_return ec;
}

asio::awaitable<void> swallow_input(tcp::socket& socket) {
  std::array<char, 16 * 1024> sink;
  std::size_t discarded = 0;
  while (discarded < 4 * kRequestBodyLimit) {
    auto read = socket.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(read);
    if (ec) break;
    discarded += n;
  }
}

// After an answer that closes the connection with the client's input left
// unread (a body refused from its head or too large, requests sent after a
// refusal): stop sending and swallow what the client still sends (up to a
// bound in bytes and in time), so that it reads the answer instead of a
// reset connection, and a silent one cannot hold the connection open.
asio::awaitable<void> discard_rest(Connection& c, Clock::duration bound) {
  boost::system::error_code ignored;
  c.socket.shutdown(tcp::socket::shutdown_send, ignored);
  c.deadline.bound(bound);
  co_await swallow_input(c.socket);
  c.deadline.lift();
}

// A request the parser refused (not a connection that closed or broke).
bool is_malformed_request(const boost::system::error_code& ec) {
  return ec && ec.category() == make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::need_more &&
         ec != http::error::need_buffer && ec != http::error::body_limit;
}

// The framing faults both servers answer themselves, since the parser
// would read such a request's body as the next request: both lengths, a
// transfer coding not ending in chunked, lengths that disagree.
bool framing_refused(const http::request_header<>& message) {
  std::optional<std::string> content_length;
  std::optional<std::string> codings;  // every Transfer-Encoding value, joined
  for (const auto& field : message) {
    if (beast::iequals(field.name_string(), "Content-Length")) {
      const std::string value(field.value());
      if (content_length && *content_length != value) return true;
      content_length = value;
    } else if (beast::iequals(field.name_string(), "Transfer-Encoding")) {
      codings = codings ? *codings + "," + std::string(field.value()) : std::string(field.value());
    }
  }
  if (!codings) return false;
  if (content_length) return true;
  std::string_view last = *codings;
  if (const auto comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  return !beast::iequals(last, "chunked");
}

constexpr std::string_view kConflictingFraming = "conflicting message framing";

// The last answer of a connection whose request is left unread: sent, then
// the rest discarded before the close.
asio::awaitable<void> answer_and_close(Connection& c, const Sessions& sessions, HttpResponse answer, unsigned version,
                                       Clock::duration bound) {
  c.busy = true;
  const boost::system::error_code write_error =
      co_await write_response(c, answer, false, version, false, sessions, bound);
  // Nothing is left to answer: a stop may close it.
  c.busy = false;
  if (!write_error) co_await discard_rest(c, bound);
}

// Tells the client why before closing, rather than just hanging up.
asio::awaitable<void> answer_bad_request(Connection& c, const Sessions& sessions, std::string_view why,
                                         Clock::duration bound) {
  HttpResponse refused{.status = 400, .body = "bad request: " + std::string(why)};
  refused.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  co_await answer_and_close(c, sessions, std::move(refused), 11, bound);
}

// Hands the connection over to the upgrade's task once the handshake is
// done; a failed handshake drops the task unrun.
asio::awaitable<void> serve_upgrade(Connection& c, const Sessions& sessions,
                                    const http::request<http::string_body>& request, UpgradeTask task) {
  auto accepting = websocket::accept_server_socket(std::move(c.socket), request);
  std::shared_ptr<websocket::FrameSocket> socket = co_await std::move(accepting);
  if (!socket) co_return;
  c.upgraded = socket;
  // A stop that came during the handshake found nothing to stop.
  if (sessions.stopping()) socket->stop();
  auto run = task(std::move(socket));
  co_await std::move(run);
}

asio::awaitable<void> answer_too_large(Connection& c, const Sessions& sessions, unsigned version,
                                       Clock::duration bound) {
  HttpResponse too_large = body_buffer_failure(413, "length limit exceeded").response();
  co_await answer_and_close(c, sessions, std::move(too_large), version, bound);
}

// The router's answer to a call, or none when the client went away first
// (closed its end, or the connection broke): the call is then abandoned,
// cancelled where it waits, as a stream is when its client goes.
asio::awaitable<std::optional<HttpResponse>> answer_unless_departed(const Router& router, HttpRequest request,
                                                                    Connection& c, beast::flat_buffer& buffer) {
  auto handled = router.handle(std::move(request));
  auto raced = co_await (std::move(handled) || client_departed(c.socket, buffer));
  if (raced.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(raced));
}

// The head is read first and judged by the router before a byte of the
// body is taken in: a caller without the token (or on a path or method
// with no route) is answered at once and its body never buffered, so only
// a caller holding the token can make the server hold a body. Until a
// connection has been authorised each refusal also closes it, so no
// stranger keeps a connection by sending refused requests. Every wait for
// the client (a head, a body, an answer's write) has the bound; the call
// in between has none, but ends when its client goes.
asio::awaitable<void> serve_requests(Connection& c, Sessions& sessions, const Router& router, Clock::duration bound) {
  beast::flat_buffer buffer;
  while (!sessions.stopping()) {
    http::request_parser<http::string_body> parser;
    // The body's limit applies once the head is let through: a refused
    // caller gets its refusal whatever length it declares.
    parser.body_limit(boost::none);
    auto read_head = within_bound(c, bound, [&c, &buffer, &parser] {
      return http::async_read_header(c.socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    });
    const boost::system::error_code head_error = co_await std::move(read_head);
    if (is_malformed_request(head_error)) {
      co_await answer_bad_request(c, sessions, head_error.message(), bound);
      break;
    }
    if (head_error) break;
    const unsigned version = parser.get().version();
    if (framing_refused(parser.get())) {
      co_await answer_bad_request(c, sessions, kConflictingFraming, bound);
      break;
    }
    if (std::optional<HttpResponse> refused = router.refuse_head(head_of(parser.get()))) {
      c.busy = true;
      const bool keep_alive =
          c.authorised && parser.get().keep_alive() && parser.is_done() && !sessions.stopping();
      const bool head = parser.get().method() == http::verb::head;
      const boost::system::error_code write_error =
          co_await write_response(c, *refused, head, version, keep_alive, sessions, bound);
      c.busy = false;
      if (write_error) break;
      if (keep_alive) continue;
      co_await discard_rest(c, bound);
      break;
    }
    if (!c.authorised) sessions.authorise(c);
    if (const auto length = parser.content_length(); length && *length > kRequestBodyLimit) {
      co_await answer_too_large(c, sessions, version, bound);
      break;
    }
    parser.body_limit(kRequestBodyLimit);
    if (!parser.is_done() && version == 11) {
      const auto expect = parser.get().find(http::field::expect);
      if (expect != parser.get().end() && beast::iequals(expect->value(), "100-continue")) {
        http::response<http::empty_body> go_on(http::status::continue_, version);
        const boost::system::error_code sent_error = co_await write_message(c, bound, go_on);
        if (sent_error) break;
      }
    }
    // The body, like the head, must arrive within the bound.
    auto read_body = within_bound(c, bound, [&c, &buffer, &parser] {
      return http::async_read(c.socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    });
    const boost::system::error_code read_error = co_await std::move(read_body);
    if (read_error == http::error::body_limit) {
      co_await answer_too_large(c, sessions, version, bound);
      break;
    }
    if (is_malformed_request(read_error)) {
      co_await answer_bad_request(c, sessions, read_error.message(), bound);
      break;
    }
    if (read_error) break;
    c.busy = true;
    auto message = parser.release();
    std::optional<http::request<http::string_body>> upgrade_request;
    if (beast::websocket::is_upgrade(message)) upgrade_request = message;
    const bool head = message.method() == http::verb::head;
    const bool wants_keep_alive = message.keep_alive();
    std::optional<HttpResponse> answered;
    if (upgrade_request) {
      // Not watched for the client's departure: what the client sends
      // after an upgrade request belongs to the WebSocket.
      answered = co_await router.handle(to_request(std::move(message)));
    } else {
      answered = co_await answer_unless_departed(router, to_request(std::move(message)), c, buffer);
    }
    // The client went away: its call was abandoned and nobody is left to
    // answer.
    if (!answered) break;
    HttpResponse& response = *answered;
    if (response.upgrade) {
      if (upgrade_request) {
        auto upgraded = serve_upgrade(c, sessions, *upgrade_request, std::move(response.upgrade));
        co_await std::move(upgraded);
      } else {
        // The route took it for an upgrade, but this connection cannot
        // switch (an HTTP/1.0 request, say).
        response.upgrade = nullptr;
        HttpResponse refused{.status = 426, .body = "Connection cannot be upgraded"};
        refused.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
        co_await write_response(c, refused, false, version, false, sessions, bound);
      }
      break;
    }
    const bool keep_alive = wants_keep_alive && !response.stream && !sessions.stopping();
    c.streaming = response.stream && !head;
    boost::system::error_code write_error =
        co_await write_response(c, response, head, version, keep_alive, sessions, bound);
    // The stream's body (and what it holds: the run, the activity) goes
    // with the answer, before the connection is closed.
    response.stream = nullptr;
    c.busy = false;
    c.streaming = false;
    if (write_error || !keep_alive) break;
  }
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions,
                                       std::shared_ptr<const Router> router, Clock::duration bound) {
  auto served = serve_requests(*c, *sessions, *router, bound);
  co_await std::move(served);
  boost::system::error_code ignored;
  c->socket.shutdown(tcp::socket::shutdown_both, ignored);
  c->socket.close(ignored);
  sessions->remove(c);
}

// Each head (the first, and each next one on a kept-alive connection,
// counted from the connection's start or the end of the exchange before)
// must come whole within the bound, and while it is awaited the connection
// counts among the pending ones a newer one may close. The exchange the
// handler then carries (a body upload, a long download, a WebSocket) has
// neither.
asio::awaitable<void> serve_stream_connection(std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions,
                                              std::shared_ptr<const StreamHandler> handler, Clock::duration bound) {
  beast::flat_buffer buffer;
  // Reads are as large as the buffer's free room: without room reserved
  // each read of a large request body takes a few hundred bytes.
  buffer.reserve(64 * 1024);
  bool taken_over = false;
  // The first wait was entered when the connection was accepted.
  for (bool first = true; !sessions->stopping(); first = false) {
    if (!first) sessions->awaiting_head(c);
    http::request_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    auto read = within_bound(*c, bound, [&c, &buffer, &parser] {
      return http::async_read_header(c->socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    });
    const boost::system::error_code read_error = co_await std::move(read);
    if (is_malformed_request(read_error)) {
      co_await answer_bad_request(*c, *sessions, read_error.message(), bound);
      break;
    }
    if (read_error) break;
    sessions->head_arrived(*c);
    c->busy = true;
    auto& message = parser.get();
    if (framing_refused(message)) {
      co_await answer_bad_request(*c, *sessions, kConflictingFraming, bound);
      break;
    }
    StreamExchange exchange{.head = {}, .socket = c->socket, .lease = c->lease};
    exchange.head.method = std::string(message.method_string());
    exchange.head.target = std::string(message.target());
    for (const auto& field : message) {
      exchange.head.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    exchange.version = message.version();
    exchange.keep_alive = message.keep_alive();
    exchange.chunked = parser.chunked();
    if (auto expect = message.find(http::field::expect); expect != message.end()) {
      exchange.expects_continue = beast::iequals(expect->value(), "100-continue");
    }
    exchange.body_done = [&parser] { return parser.is_done(); };
    exchange.read_body = [&parser, &buffer, c]() -> asio::awaitable<std::optional<std::string>> {
      if (parser.is_done()) co_return std::nullopt;
      std::string piece(64 * 1024, '\0');
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      auto body = http::async_read_some(c->socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
      auto [ec, n] = co_await std::move(body);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) throw boost::system::system_error(ec);
      piece.resize(piece.size() - parser.get().body().size);
      co_return piece;
    };
    exchange.take_buffered = [&buffer] {
      std::string rest(static_cast<const char*>(buffer.data().data()), buffer.size());
      buffer.consume(buffer.size());
      return rest;
    };
    const StreamEnd end = co_await (*handler)(exchange);
    if (end == StreamEnd::TakenOver) {
      taken_over = true;
      break;
    }
    c->busy = false;
    if (end == StreamEnd::Close || !parser.is_done()) break;
  }
  if (!taken_over) {
    boost::system::error_code ignored;
    c->socket.shutdown(tcp::socket::shutdown_both, ignored);
    c->socket.close(ignored);
  }
  // Empty if a handler that took the socket over took its part with it.
  c->lease.release();
  sessions->remove(c);
}

auto server_log() { return platform::module_logger("tidewharf_core::rpc::server"); }

// Serves one accepted connection to its end.
using ConnectionServe =
    std::function<asio::awaitable<void>(std::shared_ptr<Connection>, std::shared_ptr<Sessions>)>;

// The connection's task with its deadline watched beside it; the watch
// ends with the task, whether it ends or fails (a failure raced as it is
// would leave the watch, which never ends by itself, and the connection
// open for good).
asio::awaitable<void> serve_watched(ConnectionServe serve_one, std::shared_ptr<Connection> c,
                                    std::shared_ptr<Sessions> sessions) {
  auto served = async::failure_of(serve_one(c, std::move(sessions)));
  auto raced = co_await (std::move(served) || c->deadline.watch(c->socket));
  if (raced.index() == 0 && std::get<0>(raced)) std::rethrow_exception(std::get<0>(raced));
}

void spawn_connection(tcp::socket socket, const std::shared_ptr<Sessions>& sessions, const ConnectionServe& serve_one,
                      DescriptorLease lease) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  connection->lease = std::move(lease);
  if (!sessions->add(connection)) return;
  auto executor = connection->socket.get_executor();
  asio::co_spawn(executor, serve_watched(serve_one, connection, sessions), [connection, sessions](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& failure) {
      server_log()->error("connection task failed: {}", failure.what());
    } catch (...) {
      server_log()->error("connection task failed");
    }
    close_now(*connection);
    connection->lease.release();
    sessions->remove(connection);
  });
}

// Finishes once a caller waits in the listener's queue (or the listener
// closes).
asio::awaitable<void> caller_queued(tcp::acceptor& acceptor) {
  auto waiting = acceptor.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
  co_await std::move(waiting);
}

// How often at most the accept loop says that its server holds the whole
// budget.
constexpr std::chrono::minutes kBudgetFullLogInterval{1};

// Room under the budget for the next connection, taken once a caller waits
// in the listener's queue (a listener nobody calls holds nothing of it).
// Without room the loop sleeps, never polling, until a connection gives
// its part back, the callers waiting in the queue meanwhile; and, since one
// waits, the oldest connection waiting for a head is closed to make room
// (one for each room awaited): connections that send nothing never keep
// out one that sends a request, at the budget as past the cap. None once
// the server stops.
asio::awaitable<DescriptorLease> room_for_connection(tcp::acceptor& acceptor, DescriptorBudget& budget,
                                                     Sessions& sessions,
                                                     std::optional<Clock::time_point>& full_logged) {
  auto called = co_await (caller_queued(acceptor) || sessions.wait_stopping());
  if (called.index() == 1 || sessions.stopping()) co_return DescriptorLease();
  const std::size_t need = budget.per_connection();
  if (DescriptorLease lease = budget.try_reserve(need)) co_return lease;
  if (!full_logged || Clock::now() - *full_logged >= kBudgetFullLogInterval) {
    full_logged = Clock::now();
    server_log()->warn(
        "the server's connections hold its whole budget of {} descriptors; further connections wait until one ends",
        budget.size());
  }
  sessions.evict_oldest_pending();
  auto room = co_await (budget.reserve(need) || sessions.wait_stopping());
  if (room.index() == 0) co_return std::move(std::get<0>(room));
  co_return DescriptorLease();
}

asio::awaitable<boost::system::error_code> accept_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                                       std::shared_ptr<Sessions> sessions, ConnectionServe serve_one,
                                                       asio::any_io_executor connections, AcceptObserver on_accept,
                                                       std::shared_ptr<DescriptorBudget> budget) {
  auto executor = co_await asio::this_coro::executor;
  // From an accept that failed for want of descriptors to the next that
  // succeeds: the shortage is logged once, not at each retry.
  bool short_of_descriptors = false;
  std::optional<Clock::time_point> budget_full_logged;
  // The next connection's part of the budget, taken before its accept (once
  // a caller waits) and kept across accepts that fail.
  DescriptorLease lease;
  while (!sessions->stopping()) {
    if (budget && !lease) {
      auto room = room_for_connection(*acceptor, *budget, *sessions, budget_full_logged);
      lease = co_await std::move(room);
      if (!lease) break;
    }
    auto accept = acceptor->async_accept(asio::make_strand(connections), asio::as_tuple(asio::use_awaitable));
    auto [ec, socket] = co_await std::move(accept);
    if (sessions->stopping()) break;
    if (!ec && on_accept) ec = on_accept();
    if (ec) {
      if (!transient_accept_error(ec)) co_return ec;
      const bool shortage = descriptor_shortage(ec);
      if (shortage && !short_of_descriptors) {
        server_log()->warn("accepting a connection failed: {}; connections waiting for a head are closed to make room",
                           ec.message());
      }
      short_of_descriptors = shortage;
      // Out of descriptors (the program's or the system's): a connection
      // still waiting for a head gives its descriptor up, so a caller who
      // sends a request is still let in. Else, or short of something else,
      // give open connections a moment.
      const bool evicted = shortage && sessions->evict_oldest_pending();
      asio::steady_timer pause(executor, evicted ? std::chrono::milliseconds(2) : std::chrono::milliseconds(50));
      auto wait = pause.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
      continue;
    }
    short_of_descriptors = false;
    // Answers go out as a head and a body: without this the second write
    // waits for the client's delayed acknowledgement.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    spawn_connection(std::move(socket), sessions, serve_one, std::move(lease));
  }
  co_return boost::system::error_code{};
}

// The family the listening socket was bound in.
tcp listener_protocol(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_INET6) {
    return tcp::v6();
  }
  return tcp::v4();
}

using EndChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr,
                                                               boost::system::error_code)>;

// Runs on one strand: the acceptor is only touched there.
asio::awaitable<boost::system::error_code> serve(int fd, ConnectionServe serve_one, StopWait stop,
                                                 asio::any_io_executor connections, AcceptObserver on_accept,
                                                 std::shared_ptr<PendingConnections> pending,
                                                 std::optional<Clock::duration> stop_grace,
                                                 std::shared_ptr<DescriptorBudget> budget) {
  auto executor = co_await asio::this_coro::executor;
  auto acceptor = std::make_shared<tcp::acceptor>(executor, listener_protocol(fd), fd);
  auto sessions = std::make_shared<Sessions>(executor, std::move(pending));
  // The accept loop reports its end here, so that stopping never depends on
  // cancelling an operation it may just restart. A fault of the loop is
  // logged where it happens and ends the server with that fault: a server
  // that silently stopped accepting would look like a clean exit.
  auto accept_end = std::make_shared<EndChannel>(executor, 1);
  asio::co_spawn(executor,
                 accept_loop(acceptor, sessions, std::move(serve_one), connections, std::move(on_accept),
                             std::move(budget)),
                 [accept_end](std::exception_ptr failure, boost::system::error_code ec) {
                   if (failure) core::async::log_task_failure("rpc server accept loop", failure);
                   accept_end->try_send(boost::system::error_code{}, failure, ec);
                 });
  auto stopped = stop();
  auto ended = accept_end->async_receive(asio::use_awaitable);
  auto first = co_await (std::move(stopped) || std::move(ended));
  boost::system::error_code result;
  std::exception_ptr failure;
  if (first.index() == 1) std::tie(failure, result) = std::get<1>(first);
  sessions->stop();
  boost::system::error_code ignored;
  acceptor->close(ignored);
  bool drained = false;
  if (stop_grace) {
    auto finishing = sessions->wait_drained_within(*stop_grace);
    drained = co_await std::move(finishing);
    if (!drained) sessions->abandon();
  }
  if (!drained) co_await sessions->wait_drained();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

asio::awaitable<boost::system::error_code> serve_on_strand(int listener_fd, ConnectionServe serve_one, StopWait stop,
                                                           AcceptObserver on_accept,
                                                           std::shared_ptr<PendingConnections> pending,
                                                           std::optional<Clock::duration> stop_grace,
                                                           std::shared_ptr<DescriptorBudget> budget) {
  auto connections = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(connections);
  auto run = async::await_on(strand, serve(listener_fd, std::move(serve_one), std::move(stop), connections,
                                           std::move(on_accept), std::move(pending), stop_grace, std::move(budget)));
  boost::system::error_code result = co_await std::move(run);
  co_return result;
}

}  // namespace

std::shared_ptr<PendingConnections> shared_pending_connections(std::size_t limit) {
  return std::make_shared<PendingConnections>(limit);
}

asio::awaitable<boost::system::error_code> serve_router(int listener_fd, std::shared_ptr<const Router> router,
                                                        StopWait stop, AcceptObserver on_accept, ServerBounds bounds) {
  const Clock::duration head = bounds.head;
  ConnectionServe serve_one = [router, head](std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions) {
    return serve_connection(std::move(c), std::move(sessions), router, head);
  };
  auto run = serve_on_strand(listener_fd, std::move(serve_one), std::move(stop), std::move(on_accept),
                             shared_pending_connections(bounds.pending_connections), bounds.stop_grace, nullptr);
  boost::system::error_code result = co_await std::move(run);
  co_return result;
}

asio::awaitable<boost::system::error_code> serve_stream_handler(int listener_fd,
                                                                std::shared_ptr<const StreamHandler> handler,
                                                                StopWait stop, AcceptObserver on_accept,
                                                                ServerBounds bounds,
                                                                std::shared_ptr<PendingConnections> pending,
                                                                std::shared_ptr<DescriptorBudget> budget) {
  const Clock::duration head = bounds.head;
  ConnectionServe serve_one = [handler, head](std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions) {
    return serve_stream_connection(std::move(c), std::move(sessions), handler, head);
  };
  if (!pending) pending = shared_pending_connections(bounds.pending_connections);
  auto run = serve_on_strand(listener_fd, std::move(serve_one), std::move(stop), std::move(on_accept),
                             std::move(pending), std::nullopt, std::move(budget));
  boost::system::error_code result = co_await std::move(run);
  co_return result;
}

}  // namespace tidewharf::core::rpc
