/*
 * Adapts a Beast WebSocket stream to the ChannelWs interface, with failures of the awaited
 * operations turned into error codes. handshake comes first, since it sets the options and
 * performs the upgrade on the one stream that read, write and close then share. Beast allows one
 * read and one write to be pending at a time, not two of a kind.
 */
#pragma once

// The channel WebSocket over one kind of stream; included only by the two
// files that compile it for the plain and the TLS stream.

#include <chrono>
#include <cstddef>
#include <string_view>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "core/k8s/api/channel_ws.hpp"

namespace tidewharf::core::k8s::api {

inline constexpr std::string_view kChannelProtocol = "v4.channel.k8s.io";
inline constexpr std::size_t kChannelMessageLimit = 64u * 1024 * 1024;

template <class Next>
class ChannelWsOver final : public ChannelWs {
 public:
  explicit ChannelWsOver(Next& next) : ws_(next) {}

  boost::asio::awaitable<boost::system::error_code> handshake(const UpgradeStart& start,
                                                              boost::beast::websocket::response_type& response) override {
    namespace websocket = boost::beast::websocket;
    // The decorator keeps its own copy of the list and so does not depend on `start`.
    auto headers = start.headers;
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
      // Set last, so it replaces a header of the same name from the list.
      request.set(boost::beast::http::field::sec_websocket_protocol, kChannelProtocol);
    }));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(30);
    // Without an idle limit a quiet session stays open; only the handshakes are timed.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(kChannelMessageLimit);
    ws_.auto_fragment(false);
    boost::system::error_code ec;
    co_await ws_.async_handshake(response, start.host, start.target,
                                 boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    ws_.binary(true);
    co_return ec;
  }
  boost::asio::awaitable<boost::system::error_code> read(boost::beast::flat_buffer& into) override {
    boost::system::error_code ec;
    // Appends one whole message to `into`, so the caller must consume the old bytes first to see
    // the new message alone.
    co_await ws_.async_read(into, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    co_return ec;
  }
  boost::asio::awaitable<boost::system::error_code> write(std::string_view message) override {
    boost::system::error_code ec;
    // The buffer only refers to the text, which must stay alive until the write completes.
    co_await ws_.async_write(boost::asio::buffer(message.data(), message.size()),
                             boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    co_return ec;
  }
  boost::asio::awaitable<void> close() override {
    boost::system::error_code ignored;  // the server may have gone already
    co_await ws_.async_close(boost::beast::websocket::close_code::normal,
                             boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  }

 private:
  boost::beast::websocket::stream<Next&> ws_;
};

}  // namespace tidewharf::core::k8s::api
