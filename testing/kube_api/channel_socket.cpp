#include "testing/kube_api/channel_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace tidewharf::testing::kube_api::channel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// The TLS stream with each message's head and the start of its data in one
// write, so in one TLS record, as a server writing through a buffer sends
// them: else the head goes in a record (and, without delay, a segment) of
// its own, and every message wakes the client twice.
class JoinedWrites : public beast::flat_stream<asio::ssl::stream<asio::ip::tcp::socket>&> {
 public:
  using flat_stream::flat_stream;
};

// The WebSocket's closing handshake, on the TLS stream below.
template <class Handler>
void async_teardown(beast::role_type role, JoinedWrites& stream, Handler&& handler) {
  using beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace

struct ChannelSocket::Impl {
  explicit Impl(asio::ssl::stream<asio::ip::tcp::socket>& stream) : ws(stream) {}
  websocket::stream<JoinedWrites> ws;
  beast::flat_buffer buffer;
};

ChannelSocket::ChannelSocket(asio::ssl::stream<asio::ip::tcp::socket>& stream)
    : impl_(std::make_unique<Impl>(stream)) {}

ChannelSocket::~ChannelSocket() = default;

asio::awaitable<void> ChannelSocket::accept(const ChannelRequest& request) {
  impl_->ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(http::field::sec_websocket_protocol, "v4.channel.k8s.io");
  }));
  co_await impl_->ws.async_accept(request, asio::use_awaitable);
  impl_->ws.binary(true);
}

asio::awaitable<void> ChannelSocket::write(std::string_view message) {
  co_await impl_->ws.async_write(asio::buffer(message.data(), message.size()), asio::use_awaitable);
}

asio::awaitable<std::optional<std::string>> ChannelSocket::read() {
  impl_->buffer.clear();
  auto [error, n] = co_await impl_->ws.async_read(impl_->buffer, asio::as_tuple(asio::use_awaitable));
  if (error) co_return std::nullopt;
  co_return beast::buffers_to_string(impl_->buffer.data());
}

asio::awaitable<void> ChannelSocket::close() {
  boost::system::error_code ignored;  // the client may have closed already
  co_await impl_->ws.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace tidewharf::testing::kube_api::channel
