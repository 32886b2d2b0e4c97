/*
 * Opens the byte stream that an HTTP exchange runs on and moves raw bytes over it. open_connection
 * connects to the proxy or the server, has open_tunnel ask a proxy for a way through, and for an
 * https server wraps the socket in TLS with a context that tls_context built beforehand. read_some
 * and write_all then work alike on plain and TLS connections. Network errors arrive in an
 * error_code that fail turns into a KubeError, except that read_some hands it to its caller.
 */
#include "core/k8s/api/connection.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/read_until.hpp>
#include <openssl/ssl.h>

#include <string>

#include "core/k8s/api/kube_error.hpp"

namespace tidewharf::core::k8s::api::transport {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

void fail(beast::error_code ec, std::string_view step) {
  // A time-out keeps a kind of its own because open_exchange retries other failures of a reused
  // connection but not this one.
  if (ec == beast::error::timeout) throw KubeError::timeout(step);
  throw KubeError::transport(std::string(step) + ": " + ec.message());
}

std::string authority(const HostPort& endpoint) {
  // A colon in the host is taken as the sign of an IPv6 address, which needs brackets to set its
  // colons apart from the port's: "::1" with port 6443 gives "[::1]:6443".
  bool v6 = endpoint.host.find(':') != std::string::npos;
  return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

namespace {

bool is_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::unique_ptr<ssl::context> tls_context(const ClientConfig& config) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  try {
    if (config.insecure) {
      context->set_verify_mode(ssl::verify_none);
    } else {
      context->set_verify_mode(ssl::verify_peer);
      // A configured CA replaces the system's certificate paths rather than adding to them.
      if (config.ca_pem) {
        context->add_certificate_authority(asio::buffer(*config.ca_pem));
      } else {
        context->set_default_verify_paths();
      }
    }
    // Whoever sets cert_pem must set key_pem too, since the key is dereferenced on the strength of
    // cert_pem alone.
    if (config.cert_pem) {
      context->use_certificate_chain(asio::buffer(*config.cert_pem));
      context->use_private_key(asio::buffer(*config.key_pem), ssl::context::pem);
    }
  } catch (const boost::system::system_error& e) {
    // OpenSSL's reason names the fault, never the key's bytes.
    throw KubeconfigError(std::string("certificate data could not be loaded: ") + e.code().message());
  }
  return context;
}

namespace {

asio::awaitable<void> open_tunnel(Connection& c, const HostPort& target, std::chrono::milliseconds timeout) {
  std::string request = "CONNECT " + authority(target) + " HTTP/1.1\r\nHost: " + authority(target) + "\r\n\r\n";
  beast::error_code ec;
  c.tcp.expires_after(timeout);
  co_await asio::async_write(c.tcp, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) fail(ec, "proxy connect");
  // The proxy's answer is a head alone; nothing follows it before the
  // tunnel's first bytes, which only the server sends after our hello.
  std::string head;
  std::size_t end = co_await asio::async_read_until(c.tcp, asio::dynamic_buffer(head, 16 * 1024), "\r\n\r\n",
                                                    asio::redirect_error(asio::use_awaitable, ec));
  if (ec) fail(ec, "proxy connect");
  // The read may take in more than the head. Bytes past `end` would stay in this local string,
  // lost to the TLS or HTTP layer that reads the socket next.
  if (head.size() > end) throw KubeError::transport("the proxy sent data before the tunnel was open");
  // "HTTP/1.x 200 ..."
  auto blank = head.find(' ');
  // In "HTTP/1.1 200 OK" the first blank is at index 8, so the three characters from index 9 give
  // "200". Without a blank the code stays empty and is reported as "?".
  std::string code = blank == std::string::npos ? std::string() : head.substr(blank + 1, 3);
  if (!head.starts_with("HTTP/1.") || code != "200")
    throw KubeError::transport("the proxy refused the tunnel with HTTP status " + (code.empty() ? "?" : code));
}

}  // namespace

asio::awaitable<std::unique_ptr<Connection>> open_connection(const ClientConfig& config, ssl::context* tls) {
  auto connection = std::make_unique<Connection>(co_await asio::this_coro::executor);
  // With a proxy only the proxy's name is resolved here; the server's goes to it as text in the
  // CONNECT request.
  const HostPort& first = config.proxy ? *config.proxy : config.server.endpoint;
  asio::ip::tcp::resolver resolver(connection->tcp.get_executor());
  beast::error_code ec;
  connection->tcp.expires_after(config.connect_timeout);
  auto addresses = co_await resolver.async_resolve(first.host, std::to_string(first.port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) fail(ec, "resolve " + first.host);
  co_await connection->tcp.async_connect(addresses, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) fail(ec, "connect " + authority(first));
  if (config.proxy) co_await open_tunnel(*connection, config.server.endpoint, config.connect_timeout);
  if (!config.server.tls) co_return connection;

  // The socket moves into the TLS stream, so connection->tcp must not be used from here on;
  // lowest() and with_stream pick tls once it is set. `tls` must not be null for an https server.
  connection->tls = std::make_unique<Tls>(std::move(connection->tcp), *tls);
  const std::string& name = config.tls_server_name ? *config.tls_server_name : config.server.endpoint.host;
  SSL* native = connection->tls->native_handle();
  // The TLS server name extension carries DNS names only, so it is left out for an address such as
  // 10.0.0.1.
  if (!is_address(name) && !SSL_set_tlsext_host_name(native, name.c_str()))
    throw KubeError::transport("the server name could not be set");
  // verify_peer checks the certificate's chain, not whom it was issued to; this callback adds the
  // match against `name` and has to be in place before the handshake.
  if (!config.insecure) connection->tls->set_verify_callback(ssl::host_name_verification(name));
  beast::get_lowest_layer(*connection->tls).expires_after(config.connect_timeout);
  co_await connection->tls->async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) fail(ec, "TLS handshake");
  co_return connection;
}

asio::awaitable<std::size_t> read_some(Connection& c, asio::mutable_buffer into, std::chrono::milliseconds timeout,
                                       beast::error_code& ec) {
  if (timeout.count() == 0) {
    // A deadline set by an earlier step, such as write_all, stays in force until replaced, so a
    // wait without end has to clear it.
    c.lowest().expires_never();
  } else {
    c.lowest().expires_after(timeout);
  }
  co_return co_await c.with_stream(
      [&](auto& s) { return s.async_read_some(into, asio::redirect_error(asio::use_awaitable, ec)); });
}

asio::awaitable<void> write_all(Connection& c, std::string_view bytes, std::chrono::milliseconds timeout) {
  beast::error_code ec;
  c.lowest().expires_after(timeout);
  co_await c.with_stream([&](auto& s) {
    return asio::async_write(s, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  });
  if (ec) fail(ec, "send request");
}

}  // namespace tidewharf::core::k8s::api::transport
