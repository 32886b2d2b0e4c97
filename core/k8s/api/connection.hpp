#pragma once

// The transport's connection, shared by the two files of the transport only
// (the TLS handshake and proxy tunnel in connection.cpp, the HTTP exchange
// in kube_client.cpp); nothing else includes it, so Beast and the TLS
// headers stay out of the files that use the client.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "core/k8s/api/client_config.hpp"
#include "core/k8s/api/kube_error.hpp"

namespace tidewharf::core::k8s::api::transport {

using Tls = boost::asio::ssl::stream<boost::beast::tcp_stream>;

// One open connection to the server (through the proxy's tunnel when there
// is one), plain or TLS.
struct Connection {
  explicit Connection(boost::asio::any_io_executor executor) : tcp(executor) {}
  boost::beast::tcp_stream tcp;
  std::unique_ptr<Tls> tls;
  boost::beast::flat_buffer buffer;

  boost::beast::tcp_stream& lowest() { return tls ? boost::beast::get_lowest_layer(*tls) : tcp; }

  template <class Op>
  auto with_stream(Op op) {
    if (tls) return op(*tls);
    return op(tcp);
  }
};


// Throws the client's error for a failed step: a time-out, or a transport
// failure naming the step.
[[noreturn]] void fail(boost::beast::error_code ec, std::string_view step);

std::string authority(const HostPort& endpoint);

// The TLS settings of a client; throws KubeconfigError when its
// certificates do not load.
std::unique_ptr<boost::asio::ssl::context> tls_context(const ClientConfig& config);

// A new connection to the server, through the proxy when there is one, with
// the TLS handshake done for an https server.
boost::asio::awaitable<std::unique_ptr<Connection>> open_connection(const ClientConfig& config,
                                                                    boost::asio::ssl::context* tls);

// A request sent and its head read, on a connection of its own.
struct OpenExchange {
  std::unique_ptr<Connection> connection;
  std::unique_ptr<boost::beast::http::response_parser<boost::beast::http::buffer_body>> parser;
};

// Sends the request and reads the response head, on `idle` when given (a
// kept-alive connection; when it turns out closed, once more on a new one),
// else on a new connection.
boost::asio::awaitable<OpenExchange> open_exchange(std::unique_ptr<Connection> idle, const ClientConfig& config,
                                                   boost::asio::ssl::context* tls,
                                                   const std::string& message);

// Reads what is there (at least a byte) into `into`; the end of the
// stream and failures come back in `ec`. A zero time-out waits without end.
boost::asio::awaitable<std::size_t> read_some(Connection& c, boost::asio::mutable_buffer into,
                                              std::chrono::milliseconds timeout, boost::beast::error_code& ec);
// Writes all of `bytes`; throws the client's error on failure.
boost::asio::awaitable<void> write_all(Connection& c, std::string_view bytes, std::chrono::milliseconds timeout);

// The next piece of an open body, each read waiting at most `timeout`
// (zero: without end); nullopt at its end.
boost::asio::awaitable<std::optional<std::string>> read_piece(std::chrono::milliseconds timeout, OpenExchange& x);
// The rest of the body.
boost::asio::awaitable<std::string> read_rest(std::chrono::milliseconds timeout, OpenExchange& x);

}  // namespace tidewharf::core::k8s::api::transport
