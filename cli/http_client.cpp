/*
 * Sends one request over a new loopback TCP connection and returns the answer's status and body,
 * through a coroutine entry point or a blocking one. Both run the same coroutine, which connects,
 * writes, reads and shuts down in that order. The blocking entry drives it on a private io_context
 * and passes a deadline; the coroutine entry passes none. A failed connect, write or read is
 * thrown as an http error that carries the request's URL.
 */
#include "cli/http_client.hpp"

#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "cli/beast_request.hpp"
#include "cli/cli_error.hpp"

namespace tidewharf::cli {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::string request_url(const HttpRequest& request) {
  return "http://127.0.0.1:" + std::to_string(request.port) + request.target;
}

namespace {

asio::awaitable<HttpResponse> run_exchange(HttpRequest request, std::optional<std::chrono::milliseconds> limit) {
  // Built first, because the request is moved away before the write and the read, whose error
  // texts still need the URL.
  const auto url = request_url(request);
  auto fail = [&](const beast::error_code& ec) {
    return CliError::http("request to " + url + " failed: " + ec.message());
  };
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream stream(executor);
  // One deadline for the whole exchange: it covers every later operation.
  if (limit) stream.expires_after(*limit);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), request.port);
  // as_tuple hands the error back as a value, so that it can be thrown with the URL in its text.
  auto [connect_ec] = co_await stream.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  if (connect_ec) throw fail(connect_ec);

  auto req = beast_request(std::move(request));
  auto [write_ec, written] = co_await http::async_write(stream, req, asio::as_tuple(asio::use_awaitable));
  (void)written;
  if (write_ec) throw fail(write_ec);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast limits response bodies to 8 MB by default; without this line a larger answer would fail
  // the read.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  auto [read_ec, read] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  (void)read;
  if (read_ec) throw fail(read_ec);
  // The answer is already complete here, so a failed shutdown must not turn it into an error.
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  auto response = parser.release();
  co_return HttpResponse{response.result_int(), std::move(response.body())};
}

}  // namespace

http::request<http::string_body> beast_request(HttpRequest request) {
  http::request<http::string_body> req;
  req.method(http::string_to_verb(request.method));
  req.target(request.target);
  req.version(11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(request.port));
  req.set(http::field::connection, "close");
  // set replaces a field of the same name: a caller's header can override the two above, and of a
  // repeated name only the last value is sent.
  for (const auto& [name, value] : request.headers) req.set(name, value);
  if (request.json_body) {
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(*request.json_body);
  }
  // Must follow the body assignment, since it derives Content-Length from the body's size.
  req.prepare_payload();
  return req;
}

asio::awaitable<HttpResponse> http_exchange(HttpRequest request) {
  co_return co_await run_exchange(std::move(request), std::nullopt);
}

HttpResponse http_exchange_blocking(const HttpRequest& request, std::chrono::milliseconds limit) {
  asio::io_context io;
  std::optional<HttpResponse> response;
  std::exception_ptr failure;
  // The handler runs inside io.run(), so the locals it captures by reference are still alive, and
  // one of them is filled when run returns.
  asio::co_spawn(io, run_exchange(request, limit), [&](std::exception_ptr e, HttpResponse r) {
    if (e) {
      failure = e;
    } else {
      response = std::move(r);
    }
  });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*response);
}

}  // namespace tidewharf::cli
