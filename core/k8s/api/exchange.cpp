#include "core/k8s/api/connection.hpp"

namespace tidewharf::core::k8s::api::transport {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

namespace {

// Far above any list the operations read; a bound so a broken server
// cannot make the client hold without end.
constexpr std::uint64_t kBodyLimit = std::uint64_t{1} << 30;
constexpr std::size_t kReadSize = 64 * 1024;

// Feeds the parser from the connection until the head is in (`head_only`),
// or some body bytes have arrived (a stream hands over what is there), or
// the message has ended.
asio::awaitable<void> feed(std::chrono::milliseconds timeout, OpenExchange& x, bool head_only, std::string_view step) {
  auto& buffer = x.connection->buffer;
  const std::size_t room = x.parser->get().body().size;
  while (!(head_only ? x.parser->is_header_done() : x.parser->is_done())) {
    if (!head_only && x.parser->get().body().size < room) co_return;
    if (buffer.size() > 0) {
      beast::error_code ec;
      std::size_t used = x.parser->put(buffer.data(), ec);
      buffer.consume(used);
      // A stream's piece is handed over as soon as there is one, even when
      // the parser wants more for the rest of the chunk.
      if (ec == http::error::need_buffer || (!head_only && x.parser->get().body().size < room)) co_return;
      if (ec && ec != http::error::need_more) fail(ec, step);
      if (!ec && used > 0) continue;
    }
    beast::error_code ec;
    std::size_t got = co_await read_some(*x.connection, buffer.prepare(kReadSize), timeout, ec);
    buffer.commit(got);
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
      if (got > 0) continue;
      beast::error_code end;
      x.parser->put_eof(end);
      if (end) fail(end, step);
      continue;
    }
    if (ec) fail(ec, step);
  }
}

}  // namespace

asio::awaitable<OpenExchange> open_exchange(std::unique_ptr<Connection> idle, const ClientConfig& config,
                                           ssl::context* tls, const std::string& message) {
  // A kept-alive connection the server has closed in the meantime fails at
  // once; such a failure is retried once on a new connection.
  for (int attempt = 0;; ++attempt) {
    auto connection = attempt == 0 ? std::move(idle) : nullptr;
    bool reused = connection != nullptr;
    if (!connection) connection = co_await open_connection(config, tls);
    OpenExchange x{std::move(connection), std::make_unique<http::response_parser<http::buffer_body>>()};
    x.parser->body_limit(kBodyLimit);
    try {
      co_await write_all(*x.connection, message, config.io_timeout);
      co_await feed(config.io_timeout, x, true, "read response head");
    } catch (const KubeError& e) {
      if (!reused || e.kind() == KubeError::Kind::Timeout) throw;
      continue;
    }
    x.parser->eager(true);
    co_return x;
  }
}

asio::awaitable<std::optional<std::string>> read_piece(std::chrono::milliseconds timeout, OpenExchange& x) {
  if (x.parser->is_done()) co_return std::nullopt;
  std::string piece(kReadSize, '\0');
  auto& body = x.parser->get().body();
  body.data = piece.data();
  body.size = piece.size();
  co_await feed(timeout, x, false, "read response body");
  piece.resize(piece.size() - body.size);
  body.data = nullptr;
  body.size = 0;
  co_return piece;
}

asio::awaitable<std::string> read_rest(std::chrono::milliseconds timeout, OpenExchange& x) {
  std::string all;
  while (auto piece = co_await read_piece(timeout, x)) all += *piece;
  co_return all;
}

}  // namespace tidewharf::core::k8s::api::transport
