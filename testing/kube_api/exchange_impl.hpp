#pragma once

// The exchange loop over any stream; included only by the files that
// instantiate it for one stream type each.

#include <stdexcept>
#include <type_traits>

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "testing/kube_api/channel_session.hpp"
#include "testing/kube_api/exchange.hpp"

namespace tidewharf::testing::kube_api::exchange {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

template <class Stream>
void close_transport(Stream& stream) {
  boost::system::error_code ignored;  // closing what the peer may have closed already
  beast::get_lowest_layer(stream).close(ignored);
}

// A watch or a followed log: a chunked body of whatever the stream has,
// asked every few milliseconds, until it ends or the client goes.
// A cut answer sends its first `cut_after` bytes and closes the connection
// inside the chunked body.
template <class Stream>
asio::awaitable<void> stream_answer(Stream& stream, unsigned version, ApiResponse answer) {
  http::response<http::empty_body> head{static_cast<http::status>(answer.status), version};
  head.set(http::field::content_type, answer.content_type);
  head.set(http::field::cache_control, "no-cache, private");
  head.chunked(true);
  http::response_serializer<http::empty_body> serializer{head};
  co_await http::async_write_header(stream, serializer, asio::use_awaitable);
  std::string chunk = std::move(answer.body);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::size_t sent = 0;
  for (bool done = false;;) {
    if (answer.cut_after && sent + chunk.size() >= *answer.cut_after) {
      chunk.resize(*answer.cut_after - sent);
      if (!chunk.empty())
        co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)), asio::use_awaitable);
      close_transport(stream);
      co_return;
    }
    if (!chunk.empty())
      co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)),
                                 asio::use_awaitable);
    sent += chunk.size();
    if (done) break;
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(asio::use_awaitable);
    chunk = answer.stream->poll(done);
  }
  co_await asio::async_write(stream, http::make_chunk_last(), asio::use_awaitable);
}

class InFlightScope {
 public:
  explicit InFlightScope(InFlight& f) : f_(f) { f_.enter(); }
  ~InFlightScope() { f_.leave(); }
  InFlightScope(const InFlightScope&) = delete;
  InFlightScope& operator=(const InFlightScope&) = delete;

 private:
  InFlight& f_;
};



template <class Stream>
asio::awaitable<void> exchange_loop(Stream& stream, const Handler& handler,
                                    std::optional<Identity> peer, InFlight& in_flight) {
  const std::uint64_t connection = ++in_flight.connections;
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    auto request = parser.release();
    HttpExchange exchange{
        std::string(request.method_string()),
        std::string(request.target()),
        std::string(request[http::field::content_type]),
        std::string(request[http::field::accept]),
        std::string(request[http::field::authorization]),
        std::string(request[http::field::user_agent]),
        std::move(request.body()),
        peer,
        connection,
        websocket::is_upgrade(request) && request[http::field::sec_websocket_protocol].find(
                                              "v4.channel.k8s.io") != beast::string_view::npos};
    exchange.impersonate_user = std::string(request["Impersonate-User"]);
    for (auto [at, end] = request.equal_range("Impersonate-Group"); at != end; ++at)
      exchange.impersonate_groups.emplace_back(at->value());
    InFlightScope counted(in_flight);
    ApiResponse answer = handler(exchange);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    if (answer.stall) answer.delay = std::chrono::hours(24);
    if (answer.delay.count() > 0) {
      timer.expires_after(answer.delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (answer.close) {
      close_transport(stream);
      break;
    }
    if (answer.session) {
      if constexpr (std::is_same_v<Stream, asio::ssl::stream<asio::ip::tcp::socket>>) {
        co_await run_channel_session(stream, request, *answer.session);
      } else {
        throw std::logic_error("channel sessions are served on the API port only");
      }
      break;
    }
    if (answer.stream) {
      co_await stream_answer(stream, request.version(), std::move(answer));
      break;
    }
    http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                               request.version()};
    response.set(http::field::content_type, answer.content_type);
    response.set(http::field::cache_control, "no-cache, private");
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.body() = std::move(answer.body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    if (answer.cut_after && *answer.cut_after < response.body().size()) {
      // The head promises the whole body; only the start of it comes.
      response.body().resize(*answer.cut_after);
      http::response_serializer<http::string_body> serializer{response};
      serializer.split(true);
      co_await http::async_write_header(stream, serializer, asio::use_awaitable);
      co_await asio::async_write(stream, asio::buffer(response.body()), asio::use_awaitable);
      close_transport(stream);
      break;
    }
    co_await http::async_write(stream, response, asio::use_awaitable);
    if (!request.keep_alive()) break;
  }
}

}  // namespace tidewharf::testing::kube_api::exchange
