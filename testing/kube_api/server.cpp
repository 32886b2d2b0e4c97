/*
 * Runs three loopback listeners on one io_context driven by one thread: HTTPS for the API, plain
 * HTTP for the control calls, and a CONNECT proxy. Each listener has an accept loop that spawns
 * one coroutine per connection. The two HTTP loops pass their stream, handler and in-flight
 * counter to serve_exchanges(), while the proxy loop runs tunnel(), which copies bytes both ways.
 * start() must come before the port getters; stop() ends the loop and joins the thread.
 */
#include "testing/kube_api/server.hpp"

#include <openssl/x509.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "platform/logging.hpp"
#include "testing/kube_api/exchange.hpp"

namespace tidewharf::testing::kube_api {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;

// last is both the place to search after and the result: -1 starts at the front, and a negative
// value on return means no further entry. Callers must test last for the end, not the text, as an
// entry that cannot be turned into UTF-8 gives an empty string too.
std::string name_entry(X509_NAME* name, int nid, int& last) {
  last = X509_NAME_get_index_by_NID(name, nid, last);
  if (last < 0) return "";
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, last));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return "";
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

// The verified client certificate's user and groups; none without one.
std::optional<Identity> peer_identity(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) return std::nullopt;
  Identity who;
  who.method = "certificate";
  X509_NAME* subject = X509_get_subject_name(cert);
  int last = -1;
  who.user = name_entry(subject, NID_commonName, last);
  // The search for the common name moved last, and an organization may stand before it in the
  // subject, so the search starts over. A subject O=a, O=b, CN=u gives user u and groups a, b.
  last = -1;
  for (std::string group = name_entry(subject, NID_organizationName, last); last >= 0;
       group = name_entry(subject, NID_organizationName, last)) {
    who.groups.push_back(group);
  }
  X509_free(cert);
  // OpenSSL also reports X509_V_OK when the peer sent no certificate, so this test means something
  // only after the null check above.
  if (SSL_get_verify_result(ssl) != X509_V_OK || who.user.empty()) return std::nullopt;
  return who;
}

// A connection that ends, by the peer or on a bad request, ends quietly:
// that is how clients leave.
template <class Body>
void spawn_connection(asio::io_context& io, Body body) {
  // co_spawn keeps the callable alive while its coroutine runs, so a socket held in a lambda's
  // captures stays valid. The system_error handler must stand before that of its base,
  // std::exception, or ordinary disconnects would be logged as warnings.
  asio::co_spawn(io, std::move(body), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
      platform::module_logger("testing.kube_api")->debug("connection ended: {}", e.what());
    } catch (const std::exception& e) {
      platform::module_logger("testing.kube_api")->warn("connection failed: {}", e.what());
    }
  });
}

}  // namespace

struct Server::Impl {
  Impl(TlsMaterial tls, Handler api_handler, Handler control_handler)
      : tls_context(ssl::context::tls_server),
        api(std::move(api_handler)),
        control(std::move(control_handler)) {
    tls_context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1);
    tls_context.use_certificate_chain(asio::buffer(tls.cert_pem));
    tls_context.use_private_key(asio::buffer(tls.key_pem), ssl::context::pem);
    tls_context.add_certificate_authority(asio::buffer(tls.client_ca_pem));
    // A client certificate is asked for and checked, but none is needed:
    // token users send none.
    tls_context.set_verify_mode(ssl::verify_peer);
  }

  // The handshake runs in the connection's own coroutine, so a slow client does not hold up the
  // next accept. peer_identity() has to wait for the handshake, since the certificate arrives in
  // it.
  asio::awaitable<void> accept_api() {
    for (;;) {
      tcp::socket socket = co_await api_acceptor.async_accept(asio::use_awaitable);
      spawn_connection(io, [this, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
        // As an API server does: a small answer or message goes out at
        // once, never held back for the acknowledgement of the one before.
        socket.set_option(tcp::no_delay(true));
        ssl::stream<tcp::socket> stream(std::move(socket), tls_context);
        co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
        co_await serve_exchanges(stream, api, peer_identity(stream.native_handle()), api_in_flight);
      });
    }
  }

  asio::awaitable<void> accept_proxy() {
    for (;;) {
      tcp::socket socket = co_await proxy_acceptor.async_accept(asio::use_awaitable);
      spawn_connection(io, [this, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
        co_await tunnel(std::move(socket));
      });
    }
  }

  asio::awaitable<void> tunnel(tcp::socket client) {
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    co_await http::async_read(client, buffer, request, asio::use_awaitable);
    std::string target(request.target());
    {
      std::lock_guard lock(proxy_mutex);
      // Recorded before the checks, so refused targets are listed too. The lock is for
      // proxy_targets(), which callers run on other threads.
      proxy_targets.push_back(target);
    }
    auto refuse = [&](http::status status) -> asio::awaitable<void> {
      http::response<http::empty_body> no{status, request.version()};
      no.keep_alive(false);
      co_await http::async_write(client, no, asio::use_awaitable);
    };
    // The last colon splits off the port, as an IPv6 host has colons of its own: [::1]:8443 gives
    // host [::1], then ::1 without brackets, and port 8443.
    auto colon = target.rfind(':');
    if (request.method() != http::verb::connect || colon == std::string::npos) {
      co_await refuse(http::status::method_not_allowed);
      co_return;
    }
    std::string host = target.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    boost::system::error_code bad;
    // make_address() takes only literal addresses and no name is looked up, so localhost is mapped
    // by hand and other names get 403, as does 10.0.0.1.
    auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, bad);
    if (bad || !address.is_loopback()) {
      co_await refuse(http::status::forbidden);
      co_return;
    }
    tcp::socket upstream(io);
    // The 200 goes out only once this connect has succeeded; a failure throws, which closes the
    // client's socket without an answer.
    co_await upstream.async_connect(
        {address, static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1)))},
        asio::use_awaitable);
    std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    co_await asio::async_write(client, asio::buffer(ok), asio::use_awaitable);
    // Reading the request may have taken in bytes the client sent right behind it; they must go
    // ahead of what pump() reads, or they would be lost.
    if (buffer.size() > 0) co_await asio::async_write(upstream, buffer.data(), asio::use_awaitable);
    // Errors come back as values here because && cancels the other direction when one throws.
    // Instead, the end of one side is passed on as a half-close and the other direction runs until
    // it ends itself.
    auto pump = [](tcp::socket& from, tcp::socket& to) -> asio::awaitable<void> {
      std::array<char, 16384> chunk;
      boost::system::error_code ec;
      for (;;) {
        auto [read_error, n] =
            co_await from.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        if (read_error) break;
        auto [write_error, written] = co_await asio::async_write(
            to, asio::buffer(chunk.data(), n), asio::as_tuple(asio::use_awaitable));
        if (write_error) break;
      }
      to.shutdown(tcp::socket::shutdown_send, ec);  // the other side may be gone already
    };
    co_await (pump(client, upstream) && pump(upstream, client));
  }

  asio::awaitable<void> accept_control() {
    for (;;) {
      tcp::socket socket = co_await control_acceptor.async_accept(asio::use_awaitable);
      spawn_connection(io, [this, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
        // A separate counter keeps control calls out of highest_in_flight().
        co_await serve_exchanges(socket, control, std::nullopt, control_in_flight);
      });
    }
  }

  asio::io_context io;
  ssl::context tls_context;
  Handler api;
  Handler control;
  InFlight api_in_flight;
  InFlight control_in_flight;
  tcp::acceptor api_acceptor{io};
  tcp::acceptor control_acceptor{io};
  tcp::acceptor proxy_acceptor{io};
  std::mutex proxy_mutex;
  std::vector<std::string> proxy_targets;
  std::thread thread;
};

Server::Server(TlsMaterial tls, Handler api, Handler control)
    : impl_(std::make_unique<Impl>(std::move(tls), std::move(api), std::move(control))) {}

Server::~Server() { stop(); }

void Server::start() {
  // Port 0 lets the system pick a free port. All three sockets listen before the thread starts, so
  // a client may connect as soon as start() returns.
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  for (auto* acceptor : {&impl_->api_acceptor, &impl_->control_acceptor, &impl_->proxy_acceptor}) {
    acceptor->open(loopback.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(loopback);
    acceptor->listen();
  }
  // The loops are queued before run() is called, since run() returns at once when there is no
  // work.
  spawn_connection(impl_->io, impl_->accept_api());
  spawn_connection(impl_->io, impl_->accept_control());
  spawn_connection(impl_->io, impl_->accept_proxy());
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void Server::stop() {
  if (!impl_->thread.joinable()) return;
  // Open connections are dropped rather than finished. The join leaves the thread unjoinable, so a
  // second call, such as the destructor's, returns above.
  impl_->io.stop();
  impl_->thread.join();
}

// The ports are known only once start() has bound the acceptors; before that local_endpoint()
// throws.
std::uint16_t Server::api_port() const { return impl_->api_acceptor.local_endpoint().port(); }
std::uint16_t Server::proxy_port() const { return impl_->proxy_acceptor.local_endpoint().port(); }
std::vector<std::string> Server::proxy_targets() const {
  std::lock_guard lock(impl_->proxy_mutex);
  return impl_->proxy_targets;
}
int Server::highest_in_flight() const { return impl_->api_in_flight.highest.load(); }
std::uint16_t Server::control_port() const {
  return impl_->control_acceptor.local_endpoint().port();
}

}  // namespace tidewharf::testing::kube_api
