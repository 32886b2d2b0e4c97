#include "core/rpc/daemon_client_http.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "platform/daemon_listener.hpp"

namespace tidewharf::core::rpc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The connections a finished answer left open, by the daemon they reach:
// bare descriptors, so that a call on any executor can take one up. Each
// was checked against the discovery record (port, process) when it was
// made, and a connection's peer cannot change; so every client of that
// record may use it, the bootstrap's probe and the next calls alike.
class IdleConnections {
 public:
  struct Key {
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
    std::string token;
    auto operator<=>(const Key&) const = default;
  };

  ~IdleConnections() {
    for (auto& [key, fds] : idle_) close_all(fds);
  }
  // An idle connection to the daemon with nothing to read (a closed one
  // reads its end), or -1.
  int take(const Key& key) {
    for (;;) {
      int fd = -1;
      {
        std::lock_guard lock(mutex_);
        auto it = idle_.find(key);
        if (it == idle_.end() || it->second.empty()) return -1;
        fd = it->second.back();
        it->second.pop_back();
      }
      char byte = 0;
      if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return fd;
      ::close(fd);
    }
  }
  void give_back(const Key& key, int fd) {
    std::vector<int> dropped{fd};
    {
      std::lock_guard lock(mutex_);
      auto& fds = idle_[key];
      if (fds.size() < kPerDaemon) {
        fds.push_back(fd);
        dropped.clear();
      }
      // A daemon replaced by a newer one leaves its record's connections
      // behind: only the last few daemons' are kept.
      recent_.remove(key);
      recent_.push_back(key);
      while (recent_.size() > kDaemons) {
        auto old = idle_.find(recent_.front());
        if (old != idle_.end()) {
          dropped.insert(dropped.end(), old->second.begin(), old->second.end());
          idle_.erase(old);
        }
        recent_.pop_front();
      }
    }
    close_all(dropped);
  }

 private:
  static constexpr std::size_t kPerDaemon = 4;
  static constexpr std::size_t kDaemons = 2;
  static void close_all(const std::vector<int>& fds) {
    for (const int fd : fds) ::close(fd);
  }
  std::mutex mutex_;
  std::map<Key, std::vector<int>> idle_;
  std::list<Key> recent_;
};

IdleConnections& idle_connections() {
  static IdleConnections connections;
  return connections;
}

IdleConnections::Key connection_key(const DaemonEndpoint& endpoint) {
  return {.port = endpoint.port, .pid = endpoint.pid, .token = endpoint.token};
}

}  // namespace

struct DaemonAnswer::Impl {
  Impl(asio::any_io_executor executor, const DaemonEndpoint& endpoint)
      : stream(std::move(executor)), endpoint(endpoint) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  DaemonEndpoint endpoint;  // the daemon this connection was checked for
  bool finished = false;

  void arm() {
    if (deadline) {
      stream.expires_at(*deadline);
    } else {
      stream.expires_never();
    }
  }
  // The answer has been read to its end: a connection the daemon keeps
  // open, with nothing after the answer, serves the next request.
  void finish() {
    finished = true;
    if (!parser.get().keep_alive() || buffer.size() != 0 || !stream.socket().is_open()) return;
    stream.expires_never();
    boost::system::error_code ec;
    const int fd = stream.socket().release(ec);
    if (!ec) idle_connections().give_back(connection_key(endpoint), fd);
  }
};

DaemonAnswer::DaemonAnswer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DaemonAnswer::~DaemonAnswer() = default;
DaemonAnswer::DaemonAnswer(DaemonAnswer&&) noexcept = default;
DaemonAnswer& DaemonAnswer::operator=(DaemonAnswer&&) noexcept = default;

std::uint16_t DaemonAnswer::status() const { return static_cast<std::uint16_t>(impl_->parser.get().result_int()); }

std::string DaemonAnswer::content_type() const {
  const auto& header = impl_->parser.get();
  auto it = header.find(http::field::content_type);
  return it == header.end() ? std::string{} : std::string(it->value());
}

asio::awaitable<std::optional<std::string>> DaemonAnswer::next_chunk() {
  Impl& a = *impl_;
  while (!a.finished) {
    if (a.parser.is_done()) {
      a.finish();
      break;
    }
    std::array<char, 16 * 1024> storage;
    a.parser.get().body().data = storage.data();
    a.parser.get().body().size = storage.size();
    a.arm();
    // Some, not all: a stream's line must reach the reader as soon as it
    // arrives, not once the storage is full.
    auto read = http::async_read_some(a.stream, a.buffer, a.parser, asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(read);
    if (ec && ec != http::error::need_buffer) throw boost::system::system_error(ec);
    const std::size_t got = storage.size() - a.parser.get().body().size;
    if (got > 0) co_return std::string(storage.data(), got);
  }
  co_return std::nullopt;
}

asio::awaitable<std::string> DaemonAnswer::read_all() {
  std::string body;
  while (true) {
    std::optional<std::string> chunk = co_await next_chunk();
    if (!chunk) break;
    body += *chunk;
  }
  co_return body;
}

namespace {

// Sends the request and reads the answer's headers.
asio::awaitable<boost::system::error_code> exchange_head(DaemonAnswer::Impl& answer,
                                                        http::request<http::string_body>& message) {
  answer.arm();
  auto sent = http::async_write(answer.stream, message, asio::as_tuple(asio::use_awaitable));
  auto [send_error, sent_bytes] = co_await std::move(sent);
  if (send_error) co_return send_error;
  auto header = http::async_read_header(answer.stream, answer.buffer, answer.parser,
                                        asio::as_tuple(asio::use_awaitable));
  auto [header_error, header_bytes] = co_await std::move(header);
  co_return header_error;
}

// A kept connection the daemon closed (it stopped, or let the connection
// go) before a byte of the answer: the request was not taken up.
bool closed_before_answer(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe;
}

}  // namespace

asio::awaitable<DaemonAnswer> send_daemon_request(const DaemonClient& client, DaemonRequest request) {
  const auto& endpoint = client.endpoint();
  auto executor = co_await asio::this_coro::executor;
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (request.total_timeout) deadline = start + *request.total_timeout;
  auto new_answer = [&] {
    auto answer = std::make_unique<DaemonAnswer::Impl>(executor, endpoint);
    answer->deadline = deadline;
    answer->parser.body_limit(boost::none);
    return answer;
  };

  http::request<http::string_body> message(request.method == "GET" ? http::verb::get : http::verb::post,
                                           request.path, 11);
  message.set(http::field::host, "127.0.0.1:" + std::to_string(endpoint.port));
  message.set(http::field::authorization, "Bearer " + endpoint.token);
  if (request.host) message.set("X-Tidewharf-Host", *request.host);
  if (request.json_body) {
    message.set(http::field::content_type, "application/json");
    message.body() = std::move(*request.json_body);
  }
  message.keep_alive(true);
  message.prepare_payload();

  if (const int kept = idle_connections().take(connection_key(endpoint)); kept >= 0) {
    auto answer = new_answer();
    boost::system::error_code assign_error;
    answer->stream.socket().assign(asio::ip::tcp::v4(), kept, assign_error);
    if (assign_error) {
      ::close(kept);
    } else {
      const auto failure = co_await exchange_head(*answer, message);
      if (!failure) co_return DaemonAnswer(std::move(answer));
      if (!closed_before_answer(failure)) throw DaemonClientError::transport(failure.message());
    }
  }

  if (auto refused = platform::untrusted_loopback_listener(endpoint.pid, endpoint.port)) {
    throw DaemonClientError::refused(*refused);
  }
  auto answer = new_answer();
  const asio::ip::tcp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), endpoint.port);
  auto connect_deadline = start + client.connect_timeout();
  if (deadline && *deadline < connect_deadline) connect_deadline = *deadline;
  answer->stream.expires_at(connect_deadline);
  auto connected = answer->stream.async_connect(target, asio::as_tuple(asio::use_awaitable));
  auto [connect_error] = co_await std::move(connected);
  if (connect_error) {
    // Refused at once: nothing listens. A connect that timed out may have
    // reached something, so it is an ordinary transport failure.
    if (connect_error == asio::error::connection_refused) throw DaemonClientError::refused(connect_error.message());
    throw DaemonClientError::transport(connect_error.message());
  }
  if (const auto failure = co_await exchange_head(*answer, message)) throw DaemonClientError::transport(failure.message());
  co_return DaemonAnswer(std::move(answer));
}

}  // namespace tidewharf::core::rpc
