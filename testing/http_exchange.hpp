#pragma once

// Blocking HTTP/1.1 exchanges with a local server, for the tests that call
// one over loopback: one whole answer, or a streamed answer read line by
// line while it is still open.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tidewharf::testing {

struct Reply {
  unsigned status = 0;
  std::string allow;
  std::string content_type;
  std::string body;
  // Every header of the answer, in the order sent.
  std::vector<std::pair<std::string, std::string>> headers;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline boost::beast::http::request<boost::beast::http::string_body> http_request_of(
    boost::beast::http::verb method, const std::string& target, const HeaderList& headers, std::string body) {
  boost::beast::http::request<boost::beast::http::string_body> request(method, target, 11);
  request.set(boost::beast::http::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = std::move(body);
  request.prepare_payload();
  return request;
}

// One blocking HTTP/1.1 exchange.
inline Reply exchange(std::uint16_t port, boost::beast::http::verb method, const std::string& target,
                      HeaderList headers = {}, std::string body = {}) {
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
  http::write(socket, http_request_of(method, target, headers, std::move(body)));
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(method == http::verb::head);
  parser.body_limit(64 * 1024 * 1024);
  http::read(socket, buffer, parser);
  auto& response = parser.get();
  Reply reply{response.result_int(), std::string(response[http::field::allow]),
              std::string(response[http::field::content_type]), response.body()};
  for (const auto& field : response) reply.headers.emplace_back(field.name_string(), field.value());
  return reply;
}

// A POST whose answer is read as it comes: the head first, then one line
// at a time. Destroying it closes the connection, as a client that goes
// away does.
class StreamedExchange {
 public:
  StreamedExchange(std::uint16_t port, const std::string& target, HeaderList headers, std::string body)
      : socket_(io_) {
    namespace http = boost::beast::http;
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    http::write(socket_, http_request_of(http::verb::post, target, headers, std::move(body)));
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read_header(socket_, buffer_, parser_);
  }

  unsigned status() const { return parser_.get().result_int(); }
  std::string header(const std::string& name) const { return std::string(parser_.get()[name]); }

  // The next line without its line feed; none once the answer has ended.
  std::optional<std::string> next_line() {
    namespace http = boost::beast::http;
    for (;;) {
      std::string& body = parser_.get().body();
      if (const auto end = body.find('\n', taken_); end != std::string::npos) {
        std::string line = body.substr(taken_, end - taken_);
        taken_ = end + 1;
        return line;
      }
      if (parser_.is_done()) return std::nullopt;
      boost::beast::error_code ec;
      http::read_some(socket_, buffer_, parser_, ec);
      if (ec) return std::nullopt;
    }
  }

  // Every line until the answer ends.
  std::vector<std::string> rest() {
    std::vector<std::string> lines;
    while (auto line = next_line()) lines.push_back(std::move(*line));
    return lines;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::response_parser<boost::beast::http::string_body> parser_;
  std::size_t taken_ = 0;
};

}  // namespace tidewharf::testing
