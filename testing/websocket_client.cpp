/*
 * Runs a blocking WebSocket client on one socket to 127.0.0.1. A client exists only after a
 * successful handshake, so the send and read calls start on an open stream. Reads turn stream
 * errors into a final message, while connecting and sending throw.
 */
#include "testing/websocket_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace tidewharf::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;

struct WebSocketClient::Impl {
  // Declared before the stream, which uses it, so it is destroyed after it.
  asio::io_context io;
  ws::stream<asio::ip::tcp::socket> stream{io};
};

WebSocketClient::WebSocketClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
WebSocketClient::~WebSocketClient() = default;

std::unique_ptr<WebSocketClient> WebSocketClient::open(std::uint16_t port, const std::string& target,
                                                       const std::vector<std::pair<std::string, std::string>>& headers,
                                                       Refusal* refusal) {
  auto impl = std::make_unique<Impl>();
  impl->stream.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port});
  impl->stream.set_option(ws::stream_base::decorator([headers](ws::request_type& request) {
    // set replaces a field of the same name, so the last duplicate wins.
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  ws::response_type response;
  beast::error_code ec;
  impl->stream.handshake(response, "127.0.0.1", target, ec);
  if (ec) {
    if (refusal) *refusal = Refusal{response.result_int(), response.body()};
    return nullptr;
  }
  return std::unique_ptr<WebSocketClient>(new WebSocketClient(std::move(impl)));
}

void WebSocketClient::send_text(const std::string& text) {
  // The mode persists between writes, so each send sets it again.
  impl_->stream.text(true);
  impl_->stream.write(asio::buffer(text));
}

void WebSocketClient::send_binary(const std::string& bytes) {
  impl_->stream.binary(true);
  impl_->stream.write(asio::buffer(bytes));
}

void WebSocketClient::close() {
  beast::error_code ignored;
  impl_->stream.close(ws::close_code::normal, ignored);
}

WebSocketClient::Message WebSocketClient::read() {
  beast::flat_buffer buffer;
  beast::error_code ec;
  impl_->stream.read(buffer, ec);
  // Tested before the general case, since a close frame also arrives as an error.
  if (ec == ws::error::closed) return {"close", {}};
  if (ec) return {"end", ec.message()};
  return {impl_->stream.got_text() ? "text" : "binary", beast::buffers_to_string(buffer.data())};
}

std::vector<WebSocketClient::Message> WebSocketClient::read_to_end() {
  std::vector<Message> messages;
  while (true) {
    messages.push_back(read());
    // A text followed by a close frame yields two messages.
    if (messages.back().kind == "close" || messages.back().kind == "end") return messages;
  }
}

}  // namespace tidewharf::testing
