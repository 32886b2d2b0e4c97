#include "testing/catalog_stand_in.hpp"

#include <cctype>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "testing/feed_answer_writer.hpp"
#include "testing/paths.hpp"
#include "testing/tls_authority.hpp"

namespace tidewharf::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Member order matters: the server certificate is issued by ca, and path lies inside dir. The
// stream in the constructor is a temporary, so the PEM file is flushed and closed before anyone is
// given its path.
struct CatalogAuthority {
  CertificateAuthority ca{"catalogue test authority"};
  Pem server = ca.issue_server();
  TempDir dir{"tw-catalog-ca"};
  std::filesystem::path path = dir / "ca.pem";
  CatalogAuthority() { std::ofstream(path) << ca.cert_pem(); }
};

const CatalogAuthority& catalog_authority() {
  static const CatalogAuthority authority;
  return authority;
}

std::string lower_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct CatalogStandIn::Impl {
  Transport transport;
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor;
  // Guards routes and log, which the test thread and the server thread both use.
  mutable std::mutex mutex;
  std::map<std::string, CatalogRoute> routes;
  std::vector<CatalogRequest> log;
  std::thread thread;

  // Port 0 lets the system pick a free port, which host() reads back. The acceptor is already
  // listening when the constructor returns, so a client may connect at once.
  Impl(const std::string& address, Transport t)
      : transport(t), acceptor(io, tcp::endpoint(asio::ip::make_address(address), 0)) {
    const auto& authority = catalog_authority();
    tls.use_certificate_chain(asio::buffer(authority.server.cert));
    tls.use_private_key(asio::buffer(authority.server.key), ssl::context::pem);
    // Spawned before the thread starts, since run() returns at once when the context has no work.
    asio::co_spawn(io, accept(), asio::detached);
    thread = std::thread([this] { io.run(); });
  }
  // The thread must have ended before the members its coroutines use are destroyed.
  ~Impl() {
    io.stop();
    thread.join();
  }

  asio::awaitable<void> accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      auto done = [](std::exception_ptr) {
        // A client that went away mid-answer ends only its own connection.
      };
      if (transport == Transport::Tls) {
        asio::co_spawn(io, serve_tls(ssl::stream<tcp::socket>(std::move(socket), tls)), done);
      } else {
        asio::co_spawn(io, serve(std::move(socket)), done);
      }
    }
  }

  // Logs every request, even one that ends in 404, and returns a copy of the answer, so the lock
  // is not held while the answer is written.
  FeedAnswer answer_for(const http::request<http::string_body>& request) {
    std::lock_guard lock(mutex);
    CatalogRequest logged{.target = std::string(request.target())};
    for (const auto& field : request) {
      // When a header is repeated, the last value stays.
      logged.headers[lower_name(field.name_string())] = std::string(field.value());
    }
    log.push_back(logged);
    const auto found = routes.find(logged.target);
    if (request.method() != http::verb::get || found == routes.end()) return FeedAnswer{.status = 404, .body = "{}"};
    const CatalogRoute& route = found->second;
    FeedAnswer answer = route.answer;
    if (route.etag) answer.extra_head += "ETag: " + *route.etag + "\r\n";
    if (route.last_modified) answer.extra_head += "Last-Modified: " + *route.last_modified + "\r\n";
    // Validators are compared as whole strings: a list of tags does not match, nor does a later
    // date.
    const bool etag_match = route.etag && logged.header("if-none-match") == *route.etag;
    const bool date_match = route.last_modified && logged.header("if-modified-since") == *route.last_modified;
    if (etag_match || date_match) {
      answer.status = 304;
      answer.body.clear();
    }
    return answer;
  }

  template <class Stream>
  asio::awaitable<void> exchange(Stream& stream) {
    // Kept across requests, because a read may already have taken in bytes of the next one.
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, asio::use_awaitable);
      const FeedAnswer answer = answer_for(request);
      co_await write_feed_answer(stream, answer, false);
      // When a client closes a kept-alive connection instead, the next read throws and ends this
      // coroutine.
      if (!request.keep_alive()) break;
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) { co_await exchange(socket); }
  asio::awaitable<void> serve_tls(ssl::stream<tcp::socket> stream) {
    co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
    co_await exchange(stream);
  }
};

CatalogStandIn::CatalogStandIn(const std::string& address, Transport transport)
    : impl_(std::make_unique<Impl>(address, transport)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
CatalogStandIn::~CatalogStandIn() = default;

std::string CatalogStandIn::host() const {
  return impl_->acceptor.local_endpoint().address().to_string() + ":" +
         std::to_string(impl_->acceptor.local_endpoint().port());
}
std::string CatalogStandIn::base() const {
  return (impl_->transport == Transport::Tls ? "https://" : "http://") + host();
}
const std::filesystem::path& CatalogStandIn::ca_file() { return catalog_authority().path; }

void CatalogStandIn::route(const std::string& path, CatalogRoute route) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier route for the same path; requests answered from then on see the new one.
  impl_->routes[path] = std::move(route);
}

std::vector<CatalogRequest> CatalogStandIn::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

}  // namespace tidewharf::testing
