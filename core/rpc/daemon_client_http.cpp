#include "core/rpc/daemon_client_http.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <array>

#include "platform/daemon_listener.hpp"

namespace tidewharf::core::rpc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct DaemonAnswer::Impl {
  explicit Impl(asio::any_io_executor executor) : stream(std::move(executor)) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool finished = false;

  void arm() {
    if (deadline) {
      stream.expires_at(*deadline);
    } else {
      stream.expires_never();
    }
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
      a.finished = true;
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

asio::awaitable<DaemonAnswer> send_daemon_request(const DaemonClient& client, DaemonRequest request) {
  const auto& endpoint = client.endpoint();
  if (auto refused = platform::untrusted_loopback_listener(endpoint.pid, endpoint.port)) {
    throw DaemonClientError::refused(*refused);
  }
  auto executor = co_await asio::this_coro::executor;
  auto answer = std::make_unique<DaemonAnswer::Impl>(executor);
  const auto start = std::chrono::steady_clock::now();
  if (request.total_timeout) answer->deadline = start + *request.total_timeout;
  answer->parser.body_limit(boost::none);

  const asio::ip::tcp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), endpoint.port);
  auto connect_deadline = start + client.connect_timeout();
  if (answer->deadline && *answer->deadline < connect_deadline) connect_deadline = *answer->deadline;
  answer->stream.expires_at(connect_deadline);
  auto connected = answer->stream.async_connect(target, asio::as_tuple(asio::use_awaitable));
  auto [connect_error] = co_await std::move(connected);
  if (connect_error) {
    // Refused at once: nothing listens. A connect that timed out may have
    // reached something, so it is an ordinary transport failure.
    if (connect_error == asio::error::connection_refused) throw DaemonClientError::refused(connect_error.message());
    throw DaemonClientError::transport(connect_error.message());
  }

  http::request<http::string_body> message(request.method == "GET" ? http::verb::get : http::verb::post,
                                           request.path, 11);
  message.set(http::field::host, "127.0.0.1:" + std::to_string(endpoint.port));
  message.set(http::field::authorization, "Bearer " + endpoint.token);
  if (request.host) message.set("X-Tidewharf-Host", *request.host);
  if (request.json_body) {
    message.set(http::field::content_type, "application/json");
    message.body() = std::move(*request.json_body);
  }
  message.keep_alive(false);
  message.prepare_payload();
  answer->arm();
  auto sent = http::async_write(answer->stream, message, asio::as_tuple(asio::use_awaitable));
  auto [send_error, sent_bytes] = co_await std::move(sent);
  if (send_error) throw DaemonClientError::transport(send_error.message());
  auto header = http::async_read_header(answer->stream, answer->buffer, answer->parser,
                                        asio::as_tuple(asio::use_awaitable));
  auto [header_error, header_bytes] = co_await std::move(header);
  if (header_error) throw DaemonClientError::transport(header_error.message());
  co_return DaemonAnswer(std::move(answer));
}

}  // namespace tidewharf::core::rpc
