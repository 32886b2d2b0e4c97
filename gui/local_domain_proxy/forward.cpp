#include "gui/local_domain_proxy/forward.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#include <limits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include "core/rpc/descriptor_budget.hpp"
#include "gui/local_domain_proxy/client_departure.hpp"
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

}  // namespace

// One backend connection: the client's body goes out from here while the
// handler waits for the answer; it lives until the exchange is finished
// with it, so a stop can end a request still waiting on its backend.
struct BackendRelay {
  BackendRelay(tcp::socket s, asio::any_io_executor executor)
      : backend(std::make_shared<tcp::socket>(std::move(s))), finished(executor, 1), sent(executor, 1) {}
  std::shared_ptr<tcp::socket> backend;
  Signal finished;  // the handler is done with the answer
  Signal sent;      // the body task has ended
  bool aborted = false;
  // The client went away: nobody is left to answer.
  bool client_left = false;
  // The body task's end has been taken: nothing of the exchange is in use.
  bool body_task_ended = false;
};

namespace {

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

struct SentOnExit {
  std::shared_ptr<BackendRelay> relay;
  ~SentOnExit() { relay->sent.try_send(boost::system::error_code{}); }
};

// The client went away: closing the backend's socket ends whatever the
// handler waits for on it (the answer's head, the next bytes of its body),
// and whatever the body waits for there, so the exchange gives its
// descriptors back however long the backend would have kept it. The
// handler and the body task run on the client connection's strand, as this
// does: the close never meets a call on the socket under way.
void end_for_departed_client(BackendRelay& relay, const std::string& why) {
  if (relay.client_left) return;
  relay.client_left = true;
  relay.aborted = true;
  platform::module_logger("tidewharf_lib::local_domain_proxy")
      ->debug("Local Domain proxy exchange ended, its client gone: {}", why);
  boost::system::error_code ignored;
  relay.backend->close(ignored);
}

// Carries the request's body to the backend.
asio::awaitable<void> send_request_body(BackendRelay& relay, core::rpc::StreamExchange& exchange) {
  while (true) {
    std::optional<std::string> piece;
    try {
      auto reading = exchange.read_body();
      piece = co_await std::move(reading);
    } catch (const boost::system::system_error& e) {
      // Unless the exchange ended the reading itself, the client reset its
      // connection or ended its sending side before its body was whole (or
      // sent one that is no body): its request can never be whole, nor its
      // answer wanted.
      if (!relay.aborted) end_for_departed_client(relay, e.what());
      co_return;
    }
    if (!piece) break;
    if (piece->empty()) continue;
    boost::system::error_code ec;
    if (exchange.chunked) {
      auto written = asio::async_write(*relay.backend, http::make_chunk(asio::buffer(*piece)),
                                       asio::as_tuple(asio::use_awaitable));
      std::tie(ec, std::ignore) = co_await std::move(written);
    } else {
      ec = co_await write_all(*relay.backend, asio::buffer(*piece));
    }
    if (ec) {
      if (!relay.aborted) proxy_warn("Local Domain proxy backend connection failed: ", ec.message());
      co_return;
    }
  }
  if (exchange.chunked) {
    auto last = asio::async_write(*relay.backend, http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(last);
    if (ec && !relay.aborted) proxy_warn("Local Domain proxy backend connection failed: ", ec.message());
  }
}

asio::awaitable<void> send_body_then_wait(std::shared_ptr<BackendRelay> relay, core::rpc::StreamExchange& exchange) {
  auto sending = send_request_body(*relay, exchange);
  co_await std::move(sending);
  auto waiting = relay->finished.async_receive(asio::as_tuple(asio::use_awaitable));
  co_await std::move(waiting);
}

asio::awaitable<void> drive_backend_connection(std::shared_ptr<BackendRelay> relay,
                                               core::rpc::StreamExchange& exchange) {
  SentOnExit on_exit{relay};
  auto sending = send_body_then_wait(relay, exchange);
  co_await std::move(sending);
}

bool asked_for_upgrade(const core::rpc::StreamExchange& exchange) {
  for (const auto& h : exchange.head.headers) {
    if (beast::iequals(h.name, "Upgrade")) return true;
  }
  return false;
}

// Ends the body task and waits for it, so nothing of the exchange is used
// after the handler returns. Once it has been waited for, nothing more is
// to do; a wait cut short (its exchange's waits ended) is waited again.
asio::awaitable<void> end_relay(BackendRelay& relay, core::rpc::StreamExchange& exchange) {
  if (relay.body_task_ended) co_return;
  if (!exchange.body_done()) {
    // The answer is complete: the rest of the body is not wanted.
    relay.aborted = true;
    boost::system::error_code ignored;
    exchange.socket.cancel(ignored);
  }
  relay.finished.try_send(boost::system::error_code{});
  auto waiting = relay.sent.async_receive(asio::as_tuple(asio::use_awaitable));
  const auto [ec] = co_await std::move(waiting);
  if (!ec) relay.body_task_ended = true;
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

// What one move through a pipe did: the bytes moved, 0 when its source has
// ended, or the failure of one side.
struct Spliced {
  boost::system::error_code read_error;   // the source failed
  boost::system::error_code write_error;  // the destination failed
  std::size_t bytes = 0;
};

// Moves at most `want` bytes from `from` to `to`.
asio::awaitable<Spliced> splice_some(tcp::socket& from, tcp::socket& to, SplicePipe& pipe, std::size_t want) {
  ssize_t in = 0;
  while (true) {
    in = ::splice(from.native_handle(), nullptr, pipe.write_end(), nullptr, want, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (in >= 0) break;
    if (errno != EAGAIN) co_return Spliced{.read_error = errno_code()};
    auto readable = from.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
    auto [ec] = co_await std::move(readable);
    if (ec) co_return Spliced{.read_error = ec};
  }
  std::size_t left = static_cast<std::size_t>(in);
  while (left > 0) {
    const ssize_t out = ::splice(pipe.read_end(), nullptr, to.native_handle(), nullptr, left,
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (out > 0) {
      left -= static_cast<std::size_t>(out);
      continue;
    }
    if (out < 0 && errno != EAGAIN) co_return Spliced{.write_error = errno_code()};
    auto writable = to.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    auto [ec] = co_await std::move(writable);
    if (ec) co_return Spliced{.write_error = ec};
  }
  co_return Spliced{.bytes = static_cast<std::size_t>(in)};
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

asio::awaitable<void> bridge_upgraded_connections(std::shared_ptr<tcp::socket> client, std::string client_pending,
                                                  std::shared_ptr<tcp::socket> backend, std::string backend_pending,
                                                  core::rpc::DescriptorLease lease) {
  const auto end_both = [&] {
    boost::system::error_code ignored;
    client->close(ignored);
    backend->close(ignored);
  };
  // The first direction to fail ends the other: both sockets are closed.
  std::string failure;
  // Copies one way.
  auto direction = [&](tcp::socket& from, std::string pending, tcp::socket& to) -> asio::awaitable<void> {
    auto copying = copy_one_way(from, std::move(pending), to);
    std::string error = co_await std::move(copying);
    if (!error.empty() && failure.empty() && client->is_open()) {
      failure = error;
      end_both();
    }
  };
  // Set, and signalled, once the backend's direction has ended (it has
  // ended the client's receiving side too when it came to its end).
  bool backend_done = false;
  Signal backend_ended(client->get_executor(), 1);
  auto from_client = [&]() -> asio::awaitable<void> {
    auto copying = direction(*client, std::move(client_pending), *backend);
    co_await std::move(copying);
  };
  auto from_backend = [&]() -> asio::awaitable<void> {
    auto copying = direction(*backend, std::move(backend_pending), *client);
    co_await std::move(copying);
    backend_done = true;
    backend_ended.try_send(boost::system::error_code{});
  };
  // Nothing reads the client's connection while its bytes wait for a
  // backend that stopped reading, nor once it has ended its sending side;
  // a backend that says nothing writes nothing to it. So its failure (a
  // client that reset, or half-closed and then left) is watched for from
  // the start until the backend's direction ends, and ends the bridge.
  auto watching = [&]() -> asio::awaitable<void> {
    auto failing = until_client_connection_fails(*client);
    auto ending = backend_ended.async_receive(asio::as_tuple(asio::use_awaitable));
    auto first = co_await (std::move(failing) || std::move(ending));
    // Both ended sides read as failed: only a failure before the backend's
    // end is the client's.
    if (first.index() == 0 && !backend_done && client->is_open()) {
      platform::module_logger("tidewharf_lib::local_domain_proxy")->debug("Local Domain proxy WebSocket ended, its client gone");
      end_both();
    }
  };
  auto upstream = from_client();
  auto downstream = from_backend();
  auto watch = watching();
  co_await (std::move(upstream) && std::move(downstream) && std::move(watch));
  if (!failure.empty()) proxy_warn("Local Domain proxy WebSocket forwarding failed: ", failure);
  end_both();
  lease.release();
}

asio::awaitable<ForwardOutcome> forward_to_backend(core::rpc::StreamExchange& exchange, tcp::endpoint backend,
                                                   std::shared_ptr<ProxyConnections> connections, BackendLink& link,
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
    // The client is gone: nobody is left to answer.
    if (ec) co_return ForwardOutcome{};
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
  link.relay = relay;

  beast::flat_buffer buffer;
  // Reads are as large as the buffer's free room: without room reserved
  // each read of a large body takes a few hundred bytes.
  buffer.reserve(64 * 1024);
  std::optional<http::response_parser<http::buffer_body>> parser;
  boost::system::error_code read_error;
  // Interim answers other than 101 are the backend's business, not the
  // client's: the client had its 100 Continue from us.
  while (true) {
    parser.emplace();
    parser->body_limit(boost::none);
    if (exchange.head.method == "HEAD") parser->skip(true);
    auto reading = http::async_read_header(*relay->backend, buffer, *parser, asio::as_tuple(asio::use_awaitable));
    std::tie(read_error, std::ignore) = co_await std::move(reading);
    if (read_error) break;
    const unsigned status = parser->get().result_int();
    if (status < 100 || status >= 200 || status == 101) break;
  }
  if (read_error) {
    auto ending = end_relay(*relay, exchange);
    co_await std::move(ending);
    // Nobody is left to answer.
    if (relay->client_left) co_return ForwardOutcome{};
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
    link.upgraded_pending.emplace(static_cast<const char*>(buffer.data().data()), buffer.size());
    outcome.end = core::rpc::StreamEnd::TakenOver;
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
        const Spliced moved = co_await std::move(moving);
        ec = moved.read_error;
        write_error = moved.write_error;
        n = moved.bytes;
        if (!ec && !write_error && n == 0) ec = asio::error::eof;
      } else {
        auto reading =
            relay->backend->async_read_some(asio::buffer(piece.data(), want), asio::as_tuple(asio::use_awaitable));
        std::tie(ec, n) = co_await std::move(reading);
        if (!ec) write_error = co_await write_all(exchange.socket, asio::buffer(piece.data(), n));
      }
      if (ec == asio::error::eof && !length) break;
      if (ec) {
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

core::rpc::StreamEnd take_over_upgraded(core::rpc::StreamExchange& exchange, BackendLink& link,
                                        const std::shared_ptr<ProxyConnections>& connections) {
  auto executor = exchange.socket.get_executor();
  auto client_socket = std::make_shared<tcp::socket>(std::move(exchange.socket));
  std::string client_pending = exchange.take_buffered();
  std::shared_ptr<tcp::socket> backend_socket = link.relay->backend;
  // The two sockets' part of the budget goes with them: given back when
  // the bridge has closed them (or with the task, if it is refused).
  const bool started = connections->spawn_tracked(
      executor,
      bridge_upgraded_connections(client_socket, std::move(client_pending), backend_socket,
                                  std::move(*link.upgraded_pending), std::move(exchange.lease)),
      [client_socket, backend_socket, executor] {
        asio::post(executor, [client_socket, backend_socket] {
          boost::system::error_code ec;
          client_socket->close(ec);
          backend_socket->close(ec);
        });
      });
  link.upgraded_pending.reset();
  return started ? core::rpc::StreamEnd::TakenOver : core::rpc::StreamEnd::Close;
}

BackendLink::BackendLink() = default;

BackendLink::~BackendLink() = default;

void BackendLink::client_departed() {
  if (departed) return;
  departed = true;
  if (relay) {
    end_for_departed_client(*relay, "its connection failed");
  } else {
    platform::module_logger("tidewharf_lib::local_domain_proxy")
        ->debug("Local Domain proxy exchange ended before its backend was reached, its client gone");
  }
}

bool BackendLink::client_gone() const { return departed || (relay && relay->client_left); }

void BackendLink::warn(const char* prefix, const std::string& text) const {
  if (!client_gone()) proxy_warn(prefix, text);
}

asio::awaitable<void> BackendLink::finish(core::rpc::StreamExchange& exchange) {
  if (!relay || relay->body_task_ended) co_return;
  // The exchange's waits were ended before it ended the body task: the
  // backend's connection goes, so whatever that task waits for on it ends
  // too.
  if (departed) end_for_departed_client(*relay, "its connection failed");
  relay->aborted = true;
  boost::system::error_code ignored;
  relay->backend->close(ignored);
  auto ending = end_relay(*relay, exchange);
  co_await std::move(ending);
}

}  // namespace tidewharf::gui::local_domain_proxy
