#include "gui/local_domain_proxy/forward.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <limits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include "core/rpc/descriptor_budget.hpp"
#include "gui/local_domain_proxy/connections.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::local_domain_proxy {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

void proxy_warn(const char* prefix, const std::string& text) {
  platform::module_logger("tidewharf_lib::local_domain_proxy")->warn("{}{}", prefix, text);
}

std::string version_text(unsigned version) { return std::to_string(version / 10) + "." + std::to_string(version % 10); }

template <class Fields>
void append_fields(std::string& out, const Fields& fields) {
  for (const auto& field : fields) {
    out.append(field.name_string());
    out += ": ";
    out.append(field.value());
    out += "\r\n";
  }
}

// The request head as it came: method, target, version and every header.
std::string request_head_text(const core::rpc::StreamExchange& exchange) {
  std::string out = exchange.head.method + " " + exchange.head.target + " HTTP/" + version_text(exchange.version) + "\r\n";
  for (const auto& h : exchange.head.headers) out += h.name + ": " + h.value + "\r\n";
  out += "\r\n";
  return out;
}

template <class Message>
std::string response_head_text(const Message& message) {
  std::string out = "HTTP/" + version_text(message.version()) + " " + std::to_string(message.result_int()) + " ";
  out.append(message.reason());
  out += "\r\n";
  append_fields(out, message);
  out += "\r\n";
  return out;
}

asio::awaitable<boost::system::error_code> write_all(tcp::socket& socket, asio::const_buffer data) {
  auto written = asio::async_write(socket, data, asio::as_tuple(asio::use_awaitable));
  auto [ec, n] = co_await std::move(written);
  co_return ec;
}

// One backend connection: the client's body goes out from here while the
// handler waits for the answer; it lives until the handler is done with the
// answer, so a stop can end a request still waiting on its backend.
struct BackendRelay {
  BackendRelay(tcp::socket s, asio::any_io_executor executor)
      : backend(std::make_shared<tcp::socket>(std::move(s))), finished(executor, 1), sent(executor, 1) {}
  std::shared_ptr<tcp::socket> backend;
  Signal finished;  // the handler is done with the answer
  Signal sent;      // the body task has ended
  bool aborted = false;
};

struct SentOnExit {
  std::shared_ptr<BackendRelay> relay;
  ~SentOnExit() { relay->sent.try_send(boost::system::error_code{}); }
};

asio::awaitable<void> drive_backend_connection(std::shared_ptr<BackendRelay> relay,
                                               core::rpc::StreamExchange& exchange) {
  SentOnExit on_exit{relay};
  try {
    while (true) {
      auto reading = exchange.read_body();
      std::optional<std::string> piece = co_await std::move(reading);
      if (!piece) break;
      if (piece->empty()) continue;
      boost::system::error_code ec;
      if (exchange.chunked) {
        auto written = asio::async_write(*relay->backend, http::make_chunk(asio::buffer(*piece)),
                                         asio::as_tuple(asio::use_awaitable));
        std::tie(ec, std::ignore) = co_await std::move(written);
      } else {
        ec = co_await write_all(*relay->backend, asio::buffer(*piece));
      }
      if (ec) throw boost::system::system_error(ec);
    }
    if (exchange.chunked) {
      auto last = asio::async_write(*relay->backend, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
      auto [ec, n] = co_await std::move(last);
      if (ec) throw boost::system::system_error(ec);
    }
  } catch (const boost::system::system_error& e) {
    if (!relay->aborted) proxy_warn("Local Domain proxy backend connection failed: ", e.what());
  }
  auto waiting = relay->finished.async_receive(asio::as_tuple(asio::use_awaitable));
  co_await std::move(waiting);
}

bool asked_for_upgrade(const core::rpc::StreamExchange& exchange) {
  for (const auto& h : exchange.head.headers) {
    if (beast::iequals(h.name, "Upgrade")) return true;
  }
  return false;
}

// Ends the body task and waits for it, so nothing of the exchange is used
// after the handler returns.
asio::awaitable<void> end_relay(BackendRelay& relay, core::rpc::StreamExchange& exchange) {
  if (!exchange.body_done()) {
    // The answer is complete: the rest of the body is not wanted.
    relay.aborted = true;
    boost::system::error_code ignored;
    exchange.socket.cancel(ignored);
  }
  relay.finished.try_send(boost::system::error_code{});
  auto waiting = relay.sent.async_receive(asio::as_tuple(asio::use_awaitable));
  co_await std::move(waiting);
}

// Watches the client while the answer's head is awaited, its request all
// read: once its connection has failed (the client reset it, as a client
// that gives up or is killed does) before it sent anything more, sets
// `gone` and closes the backend's socket, which ends the wait: an exchange
// whose client left holds nothing, however long its backend would keep it.
// A client that only ends its sending side still reads the answer (it may
// have half-closed after its request), and bytes it sends meanwhile (a next
// request) are left unread: either ends the watching. Finishes only when
// cancelled (the answer came first) or once it has closed the backend.
asio::awaitable<void> watch_client_departure(tcp::socket& client, tcp::socket& backend, bool& gone) {
  auto readable = client.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
  auto [ec] = co_await std::move(readable);
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return;
  if (!ec) {
    if (!client_connection_failed(client)) {
      asio::steady_timer until_cancelled(client.get_executor(), asio::steady_timer::time_point::max());
      auto waiting = until_cancelled.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(waiting);
      co_return;
    }
    gone = true;
  }
  // Gone, or the wait failed (the exchange is being aborted): the answer is
  // not waited for.
  boost::system::error_code ignored;
  backend.close(ignored);
}

// A pipe the kernel moves body bytes through, from one socket to the other,
// without copying them into this process. Its two descriptors come from
// the budget (when there is one) only if it has room for them now: a
// pipe is an optimisation, never a reason to wait. Closed when dropped,
// its part then given back.
class SplicePipe {
 public:
  explicit SplicePipe(core::rpc::DescriptorBudget* budget) {
    if (budget != nullptr) {
      lease_ = budget->try_reserve(2);
      if (!lease_) return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      lease_.release();
      return;
    }
    read_end_ = fds[0];
    write_end_ = fds[1];
    ::fcntl(write_end_, F_SETPIPE_SZ, 1024 * 1024);  // a larger pipe only if the system allows it
  }
  ~SplicePipe() {
    if (read_end_ >= 0) ::close(read_end_);
    if (write_end_ >= 0) ::close(write_end_);
    lease_.release();
  }
  SplicePipe(const SplicePipe&) = delete;
  SplicePipe& operator=(const SplicePipe&) = delete;
  bool usable() const { return read_end_ >= 0; }
  int read_end() const { return read_end_; }
  int write_end() const { return write_end_; }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  core::rpc::DescriptorLease lease_;
};

boost::system::error_code errno_code() { return {errno, boost::system::system_category()}; }

// Moves at most `want` bytes from `from` to `to`; the bytes moved, 0 when
// `from` has ended.
asio::awaitable<std::pair<boost::system::error_code, std::size_t>> splice_some(tcp::socket& from, tcp::socket& to,
                                                                                 SplicePipe& pipe,
                                                                                 std::size_t want) {
  using Result = std::pair<boost::system::error_code, std::size_t>;
  ssize_t in = 0;
  while (true) {
    in = ::splice(from.native_handle(), nullptr, pipe.write_end(), nullptr, want, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (in >= 0) break;
    if (errno != EAGAIN) co_return Result{errno_code(), 0};
    auto readable = from.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
    auto [ec] = co_await std::move(readable);
    if (ec) co_return Result{ec, 0};
  }
  std::size_t left = static_cast<std::size_t>(in);
  while (left > 0) {
    const ssize_t out = ::splice(pipe.read_end(), nullptr, to.native_handle(), nullptr, left,
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (out > 0) {
      left -= static_cast<std::size_t>(out);
      continue;
    }
    if (out < 0 && errno != EAGAIN) co_return Result{errno_code(), 0};
    auto writable = to.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    auto [ec] = co_await std::move(writable);
    if (ec) co_return Result{ec, 0};
  }
  co_return Result{boost::system::error_code{}, static_cast<std::size_t>(in)};
}

asio::awaitable<std::string> copy_one_way(tcp::socket& from, std::string pending, tcp::socket& to) {
  if (!pending.empty()) {
    boost::system::error_code ec = co_await write_all(to, asio::buffer(pending));
    if (ec) co_return ec.message();
  }
  std::array<char, 8192> buffer;
  while (true) {
    auto read = from.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    auto [read_error, n] = co_await std::move(read);
    if (read_error == asio::error::eof) break;
    if (read_error) co_return read_error.message();
    boost::system::error_code write_error = co_await write_all(to, asio::buffer(buffer.data(), n));
    if (write_error) co_return write_error.message();
  }
  boost::system::error_code ignored;
  to.shutdown(tcp::socket::shutdown_send, ignored);
  co_return std::string();
}

}  // namespace

bool client_connection_failed(tcp::socket& client) {
  char byte = 0;
  const ssize_t n = ::recv(client.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

asio::awaitable<void> bridge_upgraded_connections(std::shared_ptr<tcp::socket> client, std::string client_pending,
                                                  std::shared_ptr<tcp::socket> backend, std::string backend_pending,
                                                  core::rpc::DescriptorLease lease) {
  // The first direction to fail ends the other: both sockets are closed.
  std::string failure;
  auto direction = [&](tcp::socket& from, std::string pending, tcp::socket& to) -> asio::awaitable<void> {
    auto copying = copy_one_way(from, std::move(pending), to);
    std::string error = co_await std::move(copying);
    if (!error.empty() && failure.empty() && client->is_open()) {
      failure = error;
      boost::system::error_code ignored;
      client->close(ignored);
      backend->close(ignored);
    }
  };
  co_await (direction(*client, std::move(client_pending), *backend) &&
            direction(*backend, std::move(backend_pending), *client));
  if (!failure.empty()) proxy_warn("Local Domain proxy WebSocket forwarding failed: ", failure);
  boost::system::error_code ignored;
  client->close(ignored);
  backend->close(ignored);
  lease.release();
}

asio::awaitable<ForwardOutcome> forward_to_backend(core::rpc::StreamExchange& exchange, tcp::endpoint backend,
                                                   std::shared_ptr<ProxyConnections> connections,
                                                   std::shared_ptr<core::rpc::DescriptorBudget> budget) {
  const bool upgrade_asked = asked_for_upgrade(exchange);
  auto executor = exchange.socket.get_executor();
  tcp::socket socket(executor);
  auto connecting = socket.async_connect(backend, asio::as_tuple(asio::use_awaitable));
  auto [connect_error] = co_await std::move(connecting);
  if (connect_error) co_return ForwardOutcome{connect_error.message()};
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);

  const std::string head = request_head_text(exchange);
  boost::system::error_code head_error = co_await write_all(socket, asio::buffer(head));
  if (head_error) co_return ForwardOutcome{head_error.message()};
  if (exchange.expects_continue && !exchange.body_done()) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    boost::system::error_code ec = co_await write_all(exchange.socket, asio::buffer(kContinue));
    if (ec) co_return ForwardOutcome{ec.message()};
  }

  auto relay = std::make_shared<BackendRelay>(std::move(socket), executor);
  std::weak_ptr<BackendRelay> weak = relay;
  tcp::socket* client = &exchange.socket;
  const bool started = connections->spawn_tracked(executor, drive_backend_connection(relay, exchange), [weak, client, executor] {
    asio::post(executor, [weak, client] {
      auto r = weak.lock();
      if (!r) return;
      r->aborted = true;
      boost::system::error_code ec;
      r->backend->close(ec);
      client->cancel(ec);
      r->finished.try_send(boost::system::error_code{});
    });
  });
  if (!started) co_return ForwardOutcome{"the Local Domain proxy is stopping"};

  beast::flat_buffer buffer;
  // Reads are as large as the buffer's free room: without room reserved
  // each read of a large body takes a few hundred bytes.
  buffer.reserve(64 * 1024);
  std::optional<http::response_parser<http::buffer_body>> parser;
  boost::system::error_code read_error;
  // Whether the client went away before the answer's head came: watched
  // for a request whose body has all been read (the body's reader watches
  // the client otherwise).
  bool client_gone = false;
  const bool watch_client = exchange.body_done();
  // Interim answers other than 101 are the backend's business, not the
  // client's: the client had its 100 Continue from us.
  while (true) {
    parser.emplace();
    parser->body_limit(boost::none);
    if (exchange.head.method == "HEAD") parser->skip(true);
    auto reading = http::async_read_header(*relay->backend, buffer, *parser, asio::as_tuple(asio::use_awaitable));
    if (watch_client) {
      auto raced =
          co_await (std::move(reading) || watch_client_departure(exchange.socket, *relay->backend, client_gone));
      if (raced.index() == 0) {
        std::tie(read_error, std::ignore) = std::get<0>(raced);
      } else {
        read_error = asio::error::operation_aborted;
      }
    } else {
      std::tie(read_error, std::ignore) = co_await std::move(reading);
    }
    if (read_error) break;
    const unsigned status = parser->get().result_int();
    if (status < 100 || status >= 200 || status == 101) break;
  }
  if (read_error) {
    if (client_gone) relay->aborted = true;
    auto ending = end_relay(*relay, exchange);
    co_await std::move(ending);
    // Nobody is left to answer.
    if (client_gone) co_return ForwardOutcome{};
    co_return ForwardOutcome{read_error.message()};
  }

  auto& message = parser->get();
  const unsigned status = message.result_int();
  const std::string response_head = response_head_text(message);
  ForwardOutcome outcome;
  if (status == 101) {
    boost::system::error_code ec = co_await write_all(exchange.socket, asio::buffer(response_head));
    auto ending = end_relay(*relay, exchange);
    co_await std::move(ending);
    if (ec || !upgrade_asked || relay->aborted) co_return outcome;
    auto client_socket = std::make_shared<tcp::socket>(std::move(exchange.socket));
    std::string client_pending = exchange.take_buffered();
    std::string backend_pending(static_cast<const char*>(buffer.data().data()), buffer.size());
    std::shared_ptr<tcp::socket> backend_socket = relay->backend;
    outcome.end = core::rpc::StreamEnd::TakenOver;
    // The two sockets' part of the budget goes with them: given back when
    // the bridge has closed them (or with the task, if it is refused).
    connections->spawn_tracked(
        executor,
        bridge_upgraded_connections(client_socket, std::move(client_pending), backend_socket,
                                    std::move(backend_pending), std::move(exchange.lease)),
        [client_socket, backend_socket, executor] {
          asio::post(executor, [client_socket, backend_socket] {
            boost::system::error_code ec;
            client_socket->close(ec);
            backend_socket->close(ec);
          });
        });
    co_return outcome;
  }

  boost::system::error_code write_error = co_await write_all(exchange.socket, asio::buffer(response_head));
  const bool chunked = parser->chunked();
  const boost::optional<std::uint64_t> length = parser->content_length();
  const bool framed = chunked || length || parser->is_done();
  std::string piece(256 * 1024, '\0');
  if (!chunked && !parser->is_done()) {
    // A body of known length, or one that ends with the connection: copied
    // as it comes, without the parser, the bytes already buffered first.
    std::uint64_t left = length ? *length : std::numeric_limits<std::uint64_t>::max();
    const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    if (buffered > 0) {
      write_error = co_await write_all(exchange.socket, asio::buffer(buffer.data().data(), buffered));
      buffer.consume(buffered);
      left -= buffered;
    }
    SplicePipe pipe(budget.get());
    boost::system::error_code ignored;
    if (pipe.usable()) {
      relay->backend->native_non_blocking(true, ignored);
      exchange.socket.native_non_blocking(true, ignored);
    }
    while (!write_error && left > 0) {
      // A pipe takes up to 1 MiB at once where the system allows it.
      const std::size_t chunk = pipe.usable() ? 1024 * 1024 : piece.size();
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, left));
      boost::system::error_code ec;
      std::size_t n = 0;
      if (pipe.usable()) {
        auto moving = splice_some(*relay->backend, exchange.socket, pipe, want);
        std::tie(ec, n) = co_await std::move(moving);
        if (!ec && n == 0) ec = asio::error::eof;
      } else {
        auto reading =
            relay->backend->async_read_some(asio::buffer(piece.data(), want), asio::as_tuple(asio::use_awaitable));
        std::tie(ec, n) = co_await std::move(reading);
        if (!ec) write_error = co_await write_all(exchange.socket, asio::buffer(piece.data(), n));
      }
      if (ec == asio::error::eof && !length) break;
      if (ec) {
        // Either side may have failed; a client that went away ends it too.
        read_error = ec;
        break;
      }
      left -= n;
    }
  }
  while (chunked && !write_error && !parser->is_done()) {
    message.body().data = piece.data();
    message.body().size = piece.size();
    auto reading = http::async_read_some(*relay->backend, buffer, *parser, asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(reading);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      read_error = ec;
      break;
    }
    const std::size_t got = piece.size() - message.body().size;
    if (got == 0) continue;
    auto written = asio::async_write(exchange.socket, http::make_chunk(asio::buffer(piece.data(), got)),
                                     asio::as_tuple(asio::use_awaitable));
    std::tie(write_error, std::ignore) = co_await std::move(written);
  }
  if (!write_error && !read_error && chunked) {
    auto last = asio::async_write(exchange.socket, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
    std::tie(write_error, std::ignore) = co_await std::move(last);
  }
  if (read_error && !relay->aborted) proxy_warn("Local Domain proxy backend connection failed: ", read_error.message());
  const bool body_was_done = exchange.body_done();
  auto ending = end_relay(*relay, exchange);
  co_await std::move(ending);
  const bool reusable = !write_error && !read_error && framed && body_was_done && exchange.keep_alive &&
                        message.keep_alive();
  outcome.end = reusable ? core::rpc::StreamEnd::KeepAlive : core::rpc::StreamEnd::Close;
  co_return outcome;
}

}  // namespace tidewharf::gui::local_domain_proxy
