/*
 * Serves the daemon's ping over HTTP/1 on a listener that is already bound, answering only callers
 * that present the bearer token. make_ping_server returns a function that, given a shutdown
 * signal, runs an accept loop with one coroutine per connection, all on one strand and sharing a
 * Sessions object. When the signal comes or accepting fails, it closes the acceptor and the idle
 * connections, lets busy ones finish their answer, and returns once none is left. The result is an
 * empty error code after a signal, or the error that ended accepting.
 */
#include "daemon/ping_server.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <set>

#include "core/rpc/router_token.hpp"
#include "daemon/context.hpp"
#include "daemon/discovery.hpp"
#include "ipc_types/system.hpp"
#include "platform/logging.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// A larger request body makes the read fail, and the connection is closed without an answer.
constexpr std::size_t kBodyLimit = 64 * 1024;

// Filled once by make_ping_server and then shared as const, so connections read it without
// changing it.
struct PingState {
  std::string token;
  ipc::PingResponse ping;
};

// The open connections of one server. Everything runs on the server's
// strand, so the set needs no lock.
struct Sessions {
  explicit Sessions(asio::any_io_executor executor) : drained(std::move(executor)) {}
  // Lives in the frame of its serve_connection coroutine, and the set holds a bare pointer to it.
  // It must be removed before that frame ends.
  struct Entry {
    tcp::socket* socket;
    // True from the moment a request is read until its answer is written; stop() leaves such a
    // connection open.
    bool busy = false;
  };
  std::set<Entry*> open;
  bool stopping = false;
  // Used as an event, not a clock: it is set to the far end of time, and cancelling it wakes the
  // waiter.
  asio::steady_timer drained;

  // The last connection to leave during a stop wakes wait_drained().
  void remove(Entry* entry) {
    open.erase(entry);
    if (stopping && open.empty()) drained.cancel();
  }
  // Closes the connections that are waiting for a request (closing, unlike
  // cancelling, also fails a read that is about to be issued); busy ones
  // close after their answer.
  void stop() {
    stopping = true;
    // Closing a socket does not erase its entry here. The failed read is delivered later through
    // the executor, so the set does not change during this loop.
    for (Entry* e : open) {
      if (!e->busy) {
        boost::system::error_code ignored;
        e->socket->close(ignored);
      }
    }
  }
  // Nothing can run on the strand between the empty check and the start of the wait, so the last
  // remove() cannot slip in between and leave this waiting forever. The cancellation arrives as a
  // value, not an exception, because of as_tuple.
  asio::awaitable<void> wait_drained() {
    if (open.empty()) co_return;
    drained.expires_at(asio::steady_timer::time_point::max());
    auto wait = drained.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await std::move(wait);
  }
};

// Checks the path, then the method, then the token. A POST to /_ipc/ping is thus a 405 whatever
// its token, and another path is a 404.
http::message_generator answer(const http::request<http::string_body>& request, const PingState& state) {
  const auto version = request.version();
  const bool keep_alive = request.keep_alive();
  auto empty = [&](http::status status) {
    http::response<http::empty_body> res(status, version);
    res.keep_alive(keep_alive);
    res.content_length(0);
    return res;
  };
  std::string_view target = request.target();
  // Drops the query: "/_ipc/ping?x=1" becomes "/_ipc/ping". Without a "?" find gives npos and the
  // target stays whole.
  target = target.substr(0, target.find('?'));
  if (target != "/_ipc/ping") return empty(http::status::not_found);
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    auto res = empty(http::status::method_not_allowed);
    res.set(http::field::allow, "GET,HEAD");
    return res;
  }
  std::optional<std::string_view> authorization;
  if (auto it = request.find(http::field::authorization); it != request.end()) authorization = it->value();
  if (!core::rpc::bearer_token_matches(authorization, state.token)) return empty(http::status::unauthorized);

  std::string body = json::to_text(state.ping);
  if (request.method() == http::verb::head) {
    auto res = empty(http::status::ok);
    res.set(http::field::content_type, "application/json");
    // A HEAD answer gives the length the GET body would have, while sending no body.
    res.content_length(body.size());
    return res;
  }
  http::response<http::string_body> res(http::status::ok, version);
  res.keep_alive(keep_alive);
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// Owns the socket for the life of the connection and answers requests one after another. Read and
// write errors come back as values, so they too reach the cleanup at the end.
asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<Sessions> sessions,
                                       std::shared_ptr<const PingState> state) {
  Sessions::Entry entry{&socket};
  sessions->open.insert(&entry);
  // Kept outside the loop, since a read may already have taken in bytes of the next request.
  beast::flat_buffer buffer;
  while (!sessions->stopping) {
    // A parser handles a single message, so each request gets a new one.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    auto read = http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    auto [read_error, read_bytes] = co_await std::move(read);
    if (read_error) break;
    entry.busy = true;
    const auto request = parser.release();
    auto response = answer(request, *state);
    // Read now, because the response is moved into the write.
    const bool keep_alive = response.keep_alive();
    auto write = beast::async_write(socket, std::move(response), asio::as_tuple(asio::use_awaitable));
    auto [write_error, written] = co_await std::move(write);
    entry.busy = false;
    if (write_error || !keep_alive) break;
  }
  boost::system::error_code ignored;
  // Errors are ignored, as stop() may have closed the socket already.
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  sessions->remove(&entry);
}

// Errors that concern one connection or a passing shortage; accepting goes on after them.
bool transient_accept_error(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_reset;
}

asio::awaitable<boost::system::error_code> accept_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                                       std::shared_ptr<Sessions> sessions,
                                                       std::shared_ptr<const PingState> state) {
  auto executor = co_await asio::this_coro::executor;
  while (!sessions->stopping) {
    auto accept = acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    auto [ec, socket] = co_await std::move(accept);
    // Tested before the error, so that the abort caused by closing the acceptor during a stop is
    // not returned as a failure.
    if (sessions->stopping) break;
    if (ec) {
      if (!transient_accept_error(ec)) co_return ec;
      // Out of descriptors or the like: give open connections a moment.
      asio::steady_timer pause(executor, std::chrono::milliseconds(50));
      auto wait = pause.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
      continue;
    }
    asio::co_spawn(executor, serve_connection(std::move(socket), sessions, state), asio::detached);
  }
  co_return boost::system::error_code{};
}

using EndChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, boost::system::error_code)>;

asio::awaitable<boost::system::error_code> serve(int fd, ShutdownSignal signal, std::shared_ptr<const PingState> state) {
  auto executor = co_await asio::this_coro::executor;
  auto acceptor = std::make_shared<tcp::acceptor>(executor, tcp::v4(), fd);
  auto sessions = std::make_shared<Sessions>(executor);
  // The accept loop runs on its own and reports its end here, so that
  // stopping never depends on cancelling an operation it may just restart.
  auto accept_end = std::make_shared<EndChannel>(executor, 1);
  // The channel has room for one message, so the end is kept even if nobody is receiving at that
  // moment. Its first code is the channel's own status, the second the accept loop's result.
  asio::co_spawn(executor, accept_loop(acceptor, sessions, state),
                 [accept_end](std::exception_ptr, boost::system::error_code ec) {
                   accept_end->try_send(boost::system::error_code{}, ec);
                 });
  auto stop = signal.wait();
  auto ended = accept_end->async_receive(asio::use_awaitable);
  auto first = co_await (std::move(stop) || std::move(ended));
  boost::system::error_code result;
  // Index 1 means that accepting ended first; after the shutdown signal the result stays empty.
  if (first.index() == 1) result = std::get<1>(first);
  // Set before the acceptor closes, so the accept loop sees a stop when it wakes.
  sessions->stopping = true;
  boost::system::error_code ignored;
  acceptor->close(ignored);
  sessions->stop();
  co_await sessions->wait_drained();
  co_return result;
}

// One strand for the whole server: connections share the session set.
asio::awaitable<boost::system::error_code> serve_on_strand(std::shared_ptr<BoundListener> listener,
                                                           std::shared_ptr<const PingState> state,
                                                           ShutdownSignal signal) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto run = asio::co_spawn(strand, serve(listener->release(), std::move(signal), state), asio::use_awaitable);
  boost::system::error_code result = co_await std::move(run);
  co_return result;
}

}  // namespace

// Takes the token, process id and start time now, so that later pings repeat the same values.
ServerBody make_ping_server(BoundListener listener, const DaemonContext& context) {
  auto state = std::make_shared<PingState>(PingState{
      .token = context.token(),
      .ping = ipc::PingResponse{.version = 1,
                                .pid = static_cast<std::uint32_t>(::getpid()),
                                .started_at = context.started_at(),
                                .gui_version = kDaemonVersion,
                                .server_version = kDaemonVersion,
                                .server_kind = "daemon"},
  });
  // The listener goes behind a shared pointer so that the returned lambda can be copied. Its
  // descriptor is released when the lambda's coroutine runs, so the body is good for one run.
  auto fd = std::make_shared<BoundListener>(std::move(listener));
  // Not a coroutine itself: a lambda's captures would be gone by the time
  // its coroutine body ran.
  return [state, fd](ShutdownSignal signal) { return serve_on_strand(fd, state, std::move(signal)); };
}

}  // namespace tidewharf::daemon
