/*
 * Runs a small HTTPS server on one background thread inside the test's process. Both acceptors
 * lead down the same path: accept takes a connection, serve does the TLS handshake and reads
 * requests in turn, answer_for picks the answer from the route table and write_feed_answer sends
 * it. The test's thread sets routes and reads the log, user agent and connection count through
 * ReleaseFeed, so one mutex guards those four.
 */
#include "testing/release_feed.hpp"

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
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
using FeedStream = ssl::stream<tcp::socket>;

}  // namespace

struct ReleaseFeed::Impl {
  CertificateAuthority ca{"release feed test authority"};
  TempDir dir{"tw-release-feed"};
  std::filesystem::path ca_path = dir / "ca.pem";
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  // Port 0 lets the system pick a free port, so several feeds can run at once; host_of reads the
  // chosen port back.
  tcp::acceptor web{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::acceptor assets{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  mutable std::mutex mutex;
  std::map<std::string, FeedAnswer> routes;
  std::vector<std::string> log;
  std::string user_agent;
  std::size_t connections = 0;
  std::thread thread;

  Impl() {
    const Pem server = ca.issue_server();
    tls.use_certificate_chain(asio::buffer(server.cert));
    tls.use_private_key(asio::buffer(server.key), ssl::context::pem);
    std::ofstream(ca_path) << ca.cert_pem();
    // Both accept loops are queued before the thread starts, since io.run() returns at once when
    // it has no work.
    asio::co_spawn(io, accept(web), asio::detached);
    asio::co_spawn(io, accept(assets), asio::detached);
    thread = std::thread([this] { io.run(); });
  }
  ~Impl() {
    // The accept loops wait without end, so run() returns only through stop(). The join keeps the
    // thread from using members that are being destroyed.
    io.stop();
    thread.join();
  }

  std::string host_of(const tcp::acceptor& acceptor) const {
    return "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  }

  asio::awaitable<void> accept(tcp::acceptor& acceptor) {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      {
        // Counted before the handshake, so a client that rejects the certificate adds a connection
        // but no request.
        std::lock_guard lock(mutex);
        ++connections;
      }
      asio::co_spawn(io, serve(FeedStream(std::move(socket), tls)), [](std::exception_ptr) {
        // A client that went away mid-answer (a cancelled download) ends
        // only its own connection.
      });
    }
  }

  FeedAnswer answer_for(const http::request<http::string_body>& request) {
    std::lock_guard lock(mutex);
    // Logged before the lookup, so requests answered with 404 appear too.
    log.push_back(std::string(request[http::field::host]) + " " + std::string(request.target()));
    user_agent = std::string(request[http::field::user_agent]);
    const auto found = routes.find(std::string(request.target()));
    const bool readable = request.method() == http::verb::get || request.method() == http::verb::head;
    if (!readable || found == routes.end()) return FeedAnswer{.status = 404, .body = "{}"};
    // Returns a copy, so the lock is free during the write and a later route() cannot change an
    // answer halfway.
    return found->second;
  }

  asio::awaitable<void> serve(FeedStream stream) {
    co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
    // Outlives each request because a read may already take in bytes of the next one.
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      // Throws once the client has closed the connection, which ends this coroutine; the handler
      // given in accept drops the exception.
      co_await http::async_read(stream, buffer, request, asio::use_awaitable);
      const FeedAnswer answer = answer_for(request);
      co_await write_feed_answer(stream, answer, request.method() == http::verb::head);
      if (!request.keep_alive()) break;
    }
  }

};

ReleaseFeed::ReleaseFeed() : impl_(std::make_unique<Impl>()) {}
ReleaseFeed::~ReleaseFeed() = default;

std::string ReleaseFeed::web_host() const { return impl_->host_of(impl_->web); }
std::string ReleaseFeed::asset_host() const { return impl_->host_of(impl_->assets); }
const std::filesystem::path& ReleaseFeed::ca_file() const { return impl_->ca_path; }

void ReleaseFeed::route(const std::string& path, FeedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(answer);
}

std::vector<std::string> ReleaseFeed::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t ReleaseFeed::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

std::string ReleaseFeed::last_user_agent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->user_agent;
}

}  // namespace tidewharf::testing
