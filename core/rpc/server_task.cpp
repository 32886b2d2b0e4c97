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
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include <sys/socket.h>

#include "core/async/spawn.hpp"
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
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// One open connection; its socket and `busy` belong to the connection's
// strand.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  bool busy = false;
  // Writing a streamed answer: a stop ends it as if the client had gone.
  bool streaming = false;
  // Upgraded to a WebSocket: a stop ends its receiving side, and the
  // program on it closes the socket in its own way.
  std::weak_ptr<websocket::FrameSocket> upgraded;
};

// The open connections of one server, shared by the accept loop, the
// connection tasks and the stop.
class Sessions {
 public:
  explicit Sessions(asio::any_io_executor executor) : drained_(std::move(executor), 1) {}

  bool stopping() const { return stopping_.load(); }

  bool add(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    open_.insert(c);
    return true;
  }
  void remove(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex_);
    open_.erase(c);
    if (stopping_ && open_.empty()) drained_.try_send(boost::system::error_code{});
  }
  // Idle connections are closed (closing, unlike cancelling, also fails a
  // read about to be issued), and so are those writing a stream, which
  // would never finish by themselves; busy ones close after their answer.
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& c : open_) {
      asio::post(c->socket.get_executor(), [c] {
        if (auto upgraded = c->upgraded.lock()) {
          upgraded->stop();
        } else if (!c->busy || c->streaming) {
          boost::system::error_code ignored;
          c->socket.close(ignored);
        }
      });
    }
    if (open_.empty()) drained_.try_send(boost::system::error_code{});
  }
  asio::awaitable<void> wait_drained() {
    auto received = drained_.async_receive(asio::as_tuple(asio::use_awaitable));
    co_await std::move(received);
  }

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<Connection>> open_;
  std::atomic<bool> stopping_{false};
  Signal drained_;
};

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

// Pulls the body's chunks and writes each as it comes, to the last chunk.
asio::awaitable<boost::system::error_code> write_chunks(tcp::socket& socket, HttpResponse& response,
                                                        const Sessions& sessions) {
  while (true) {
    if (sessions.stopping()) co_return asio::error::operation_aborted;
    std::optional<BodyChunk> chunk = co_await response.stream();
    if (!chunk) break;
    if (chunk->empty()) continue;
    // A spliced text goes out from where it lies, not copied into the chunk.
    const std::vector<asio::const_buffer> pieces = chunk->buffers();
    auto sent = asio::async_write(socket, http::make_chunk(pieces), asio::as_tuple(asio::use_awaitable));
    auto [chunk_ec, chunk_n] = co_await std::move(sent);
    if (chunk_ec) co_return chunk_ec;
  }
  auto last = asio::async_write(socket, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
  auto [last_ec, last_n] = co_await std::move(last);
  co_return last_ec;
}

// The client's departure is watched for the whole stream, beside the
// writes, so a quiet stream notices at once, not at its next line, and a
// fast one pays for no watch per chunk.
asio::awaitable<boost::system::error_code> write_streamed(tcp::socket& socket, HttpResponse& response,
                                                          unsigned version, const Sessions& sessions) {
  http::response<http::empty_body> head(static_cast<http::status>(response.status), version);
  copy_headers(head, response);
  head.chunked(true);
  head.keep_alive(false);
  http::response_serializer<http::empty_body> serializer(head);
  auto written = http::async_write_header(socket, serializer, asio::as_tuple(asio::use_awaitable));
  auto [ec, n] = co_await std::move(written);
  if (ec) co_return ec;
  auto raced = co_await (write_chunks(socket, response, sessions) || client_gone(socket));
  if (raced.index() == 1) co_return asio::error::connection_aborted;
  co_return std::get<0>(raced);
}

asio::awaitable<boost::system::error_code> write_response(tcp::socket& socket, HttpResponse& response, bool head,
                                                          unsigned version, bool keep_alive, const Sessions& sessions) {
  if (response.stream && !head) {
    boost::system::error_code ec = co_await write_streamed(socket, response, version, sessions);
    co_return ec;
  }
  if (head) {
    // HEAD: the GET answer's headers, its length, no body.
    http::response<http::empty_body> message(static_cast<http::status>(response.status), version);
    copy_headers(message, response);
    message.keep_alive(keep_alive);
    message.content_length(response.body.size());
    auto written = http::async_write(socket, message, asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(written);
    co_return ec;
  }
  http::response<http::string_body> message(static_cast<http::status>(response.status), version);
  copy_headers(message, response);
  message.keep_alive(keep_alive);
  message.body() = std::move(response.body);
  message.prepare_payload();
  auto written = http::async_write(socket, message, asio::as_tuple(asio::use_awaitable));
  auto [ec, n] = co_await std::move(written);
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

// After answering a request whose body is left unread (refused from its
// head, or too large): stop sending and swallow what the client still sends
// (up to a bound in bytes and in time), so that it reads the answer instead
// of a reset connection, and a silent one cannot hold the connection open.
asio::awaitable<void> discard_rest(tcp::socket& socket, std::chrono::steady_clock::duration bound) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer deadline(socket.get_executor(), bound);
  co_await (swallow_input(socket) || deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
}

// Reads a request's head; a head not whole within `bound` gives timed_out
// (the read abandoned).
asio::awaitable<boost::system::error_code> read_head_within(tcp::socket& socket, beast::flat_buffer& buffer,
                                                            http::request_parser<http::string_body>& parser,
                                                            std::chrono::steady_clock::duration bound) {
  asio::steady_timer deadline(socket.get_executor(), bound);
  auto raced = co_await (http::async_read_header(socket, buffer, parser, asio::as_tuple(asio::use_awaitable)) ||
                         deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (raced.index() == 1) co_return asio::error::timed_out;
  co_return std::get<0>(std::get<0>(raced));
}

// A request the parser refused (not a connection that closed or broke).
bool is_malformed_request(const boost::system::error_code& ec) {
  return ec && ec.category() == make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::need_more &&
         ec != http::error::need_buffer && ec != http::error::body_limit;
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
                                       std::chrono::steady_clock::duration bound) {
  c.busy = true;
  HttpResponse too_large = body_buffer_failure(413, "length limit exceeded").response();
  const boost::system::error_code write_error =
      co_await write_response(c.socket, too_large, false, version, false, sessions);
  // Nothing is left to answer: a stop may close it.
  c.busy = false;
  if (!write_error) co_await discard_rest(c.socket, bound);
}

asio::awaitable<void> answer_malformed(Connection& c, const Sessions& sessions, const boost::system::error_code& why) {
  // Tell the client why before closing, rather than just hanging up.
  c.busy = true;
  HttpResponse refused{.status = 400, .body = "bad request: " + why.message()};
  refused.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  co_await write_response(c.socket, refused, false, 11, false, sessions);
}

// The head is read first and judged by the router before a byte of the
// body is taken in: a caller without the token (or on a path or method
// with no route) is answered at once and its body never buffered, so only
// a caller holding the token can make the server hold a body.
asio::awaitable<void> serve_connection(std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions,
                                       std::shared_ptr<const Router> router,
                                       std::chrono::steady_clock::duration head_bound) {
  beast::flat_buffer buffer;
  while (!sessions->stopping()) {
    http::request_parser<http::string_body> parser;
    // The body's limit applies once the head is let through: a refused
    // caller gets its refusal whatever length it declares.
    parser.body_limit(boost::none);
    const boost::system::error_code head_error = co_await read_head_within(c->socket, buffer, parser, head_bound);
    if (is_malformed_request(head_error)) {
      co_await answer_malformed(*c, *sessions, head_error);
      break;
    }
    if (head_error) break;
    const unsigned version = parser.get().version();
    if (std::optional<HttpResponse> refused = router->refuse_head(head_of(parser.get()))) {
      c->busy = true;
      const bool body_unread = !parser.is_done();
      const bool keep_alive = parser.get().keep_alive() && !body_unread && !sessions->stopping();
      const bool head = parser.get().method() == http::verb::head;
      const boost::system::error_code write_error =
          co_await write_response(c->socket, *refused, head, version, keep_alive, *sessions);
      c->busy = false;
      if (body_unread && !write_error) co_await discard_rest(c->socket, head_bound);
      if (write_error || !keep_alive) break;
      continue;
    }
    if (const auto length = parser.content_length(); length && *length > kRequestBodyLimit) {
      co_await answer_too_large(*c, *sessions, version, head_bound);
      break;
    }
    parser.body_limit(kRequestBodyLimit);
    if (!parser.is_done() && version == 11) {
      const auto expect = parser.get().find(http::field::expect);
      if (expect != parser.get().end() && beast::iequals(expect->value(), "100-continue")) {
        http::response<http::empty_body> go_on(http::status::continue_, version);
        auto sent = http::async_write(c->socket, go_on, asio::as_tuple(asio::use_awaitable));
        auto [sent_error, sent_bytes] = co_await std::move(sent);
        if (sent_error) break;
      }
    }
    auto read = http::async_read(c->socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    auto [read_error, read_bytes] = co_await std::move(read);
    if (read_error == http::error::body_limit) {
      co_await answer_too_large(*c, *sessions, version, head_bound);
      break;
    }
    if (is_malformed_request(read_error)) {
      co_await answer_malformed(*c, *sessions, read_error);
      break;
    }
    if (read_error) break;
    c->busy = true;
    auto message = parser.release();
    std::optional<http::request<http::string_body>> upgrade_request;
    if (beast::websocket::is_upgrade(message)) upgrade_request = message;
    const bool head = message.method() == http::verb::head;
    const bool wants_keep_alive = message.keep_alive();
    HttpResponse response = co_await router->handle(to_request(std::move(message)));
    if (response.upgrade) {
      if (upgrade_request) {
        auto upgraded = serve_upgrade(*c, *sessions, *upgrade_request, std::move(response.upgrade));
        co_await std::move(upgraded);
      } else {
        // The route took it for an upgrade, but this connection cannot
        // switch (an HTTP/1.0 request, say).
        response.upgrade = nullptr;
        HttpResponse refused{.status = 426, .body = "Connection cannot be upgraded"};
        refused.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
        co_await write_response(c->socket, refused, false, version, false, *sessions);
      }
      break;
    }
    const bool keep_alive = wants_keep_alive && !response.stream && !sessions->stopping();
    c->streaming = response.stream && !head;
    boost::system::error_code write_error =
        co_await write_response(c->socket, response, head, version, keep_alive, *sessions);
    // The stream's body (and what it holds: the run, the activity) goes
    // with the answer, before the connection is closed.
    response.stream = nullptr;
    c->busy = false;
    c->streaming = false;
    if (write_error || !keep_alive) break;
  }
  boost::system::error_code ignored;
  c->socket.shutdown(tcp::socket::shutdown_both, ignored);
  c->socket.close(ignored);
  sessions->remove(c);
}

// The framing faults the stream server answers itself, before any handler:
// both lengths, a transfer coding not ending in chunked, lengths that
// disagree.
bool framing_refused(const http::request_parser<http::buffer_body>::value_type& message) {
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

asio::awaitable<void> refuse_bad_request(Connection& c, const Sessions& sessions, const std::string& why) {
  HttpResponse refused{.status = 400, .body = "bad request: " + why};
  refused.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  co_await write_response(c.socket, refused, false, 11, false, sessions);
}

asio::awaitable<void> serve_stream_connection(std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions,
                                              std::shared_ptr<const StreamHandler> handler) {
  beast::flat_buffer buffer;
  // Reads are as large as the buffer's free room: without room reserved
  // each read of a large request body takes a few hundred bytes.
  buffer.reserve(64 * 1024);
  bool taken_over = false;
  while (!sessions->stopping()) {
    http::request_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    auto read = http::async_read_header(c->socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    auto [read_error, read_bytes] = co_await std::move(read);
    if (is_malformed_request(read_error)) {
      c->busy = true;
      co_await refuse_bad_request(*c, *sessions, read_error.message());
      break;
    }
    if (read_error) break;
    c->busy = true;
    auto& message = parser.get();
    if (framing_refused(message)) {
      co_await refuse_bad_request(*c, *sessions, "conflicting message framing");
      break;
    }
    StreamExchange exchange{.head = {}, .socket = c->socket};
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
  sessions->remove(c);
}

bool transient_accept_error(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory || ec == asio::error::connection_reset;
}

// Serves one accepted connection to its end.
using ConnectionServe =
    std::function<asio::awaitable<void>(std::shared_ptr<Connection>, std::shared_ptr<Sessions>)>;

void spawn_connection(tcp::socket socket, const std::shared_ptr<Sessions>& sessions,
                      const ConnectionServe& serve_one) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  if (!sessions->add(connection)) return;
  auto executor = connection->socket.get_executor();
  asio::co_spawn(executor, serve_one(connection, sessions), [connection, sessions](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& failure) {
      platform::module_logger("tidewharf_core::rpc::server")->error("connection task failed: {}", failure.what());
    } catch (...) {
      platform::module_logger("tidewharf_core::rpc::server")->error("connection task failed");
    }
    boost::system::error_code ignored;
    connection->socket.close(ignored);
    sessions->remove(connection);
  });
}

asio::awaitable<boost::system::error_code> accept_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                                       std::shared_ptr<Sessions> sessions, ConnectionServe serve_one,
                                                       asio::any_io_executor connections, AcceptObserver on_accept) {
  auto executor = co_await asio::this_coro::executor;
  while (!sessions->stopping()) {
    auto accept = acceptor->async_accept(asio::make_strand(connections), asio::as_tuple(asio::use_awaitable));
    auto [ec, socket] = co_await std::move(accept);
    if (sessions->stopping()) break;
    if (ec) {
      if (!transient_accept_error(ec)) co_return ec;
      // Out of descriptors or the like: give open connections a moment.
      asio::steady_timer pause(executor, std::chrono::milliseconds(50));
      auto wait = pause.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
      continue;
    }
    // Answers go out as a head and a body: without this the second write
    // waits for the client's delayed acknowledgement.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (on_accept) on_accept();
    spawn_connection(std::move(socket), sessions, serve_one);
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
                                                 asio::any_io_executor connections, AcceptObserver on_accept) {
  auto executor = co_await asio::this_coro::executor;
  auto acceptor = std::make_shared<tcp::acceptor>(executor, listener_protocol(fd), fd);
  auto sessions = std::make_shared<Sessions>(executor);
  // The accept loop reports its end here, so that stopping never depends on
  // cancelling an operation it may just restart. A fault of the loop is
  // logged where it happens and ends the server with that fault: a server
  // that silently stopped accepting would look like a clean exit.
  auto accept_end = std::make_shared<EndChannel>(executor, 1);
  asio::co_spawn(executor, accept_loop(acceptor, sessions, std::move(serve_one), connections, std::move(on_accept)),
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
  co_await sessions->wait_drained();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

}  // namespace

namespace {

asio::awaitable<boost::system::error_code> serve_on_strand(int listener_fd, ConnectionServe serve_one, StopWait stop,
                                                           AcceptObserver on_accept) {
  auto connections = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(connections);
  auto run = asio::co_spawn(
      strand, serve(listener_fd, std::move(serve_one), std::move(stop), connections, std::move(on_accept)),
      asio::use_awaitable);
  boost::system::error_code result = co_await std::move(run);
  co_return result;
}

}  // namespace

asio::awaitable<boost::system::error_code> serve_router(int listener_fd, std::shared_ptr<const Router> router,
                                                        StopWait stop, AcceptObserver on_accept,
                                                        std::chrono::steady_clock::duration head_bound) {
  ConnectionServe serve_one = [router, head_bound](std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions) {
    return serve_connection(std::move(c), std::move(sessions), router, head_bound);
  };
  auto run = serve_on_strand(listener_fd, std::move(serve_one), std::move(stop), std::move(on_accept));
  boost::system::error_code result = co_await std::move(run);
  co_return result;
}

asio::awaitable<boost::system::error_code> serve_stream_handler(int listener_fd,
                                                                std::shared_ptr<const StreamHandler> handler,
                                                                StopWait stop) {
  ConnectionServe serve_one = [handler](std::shared_ptr<Connection> c, std::shared_ptr<Sessions> sessions) {
    return serve_stream_connection(std::move(c), std::move(sessions), handler);
  };
  auto run = serve_on_strand(listener_fd, std::move(serve_one), std::move(stop), {});
  boost::system::error_code result = co_await std::move(run);
  co_return result;
}

}  // namespace tidewharf::core::rpc
