#pragma once

// The WebSocket a channel session speaks over its connection's plain or TLS
// stream. Each stream's WebSocket code is compiled in a file of its own
// (channel_ws_tcp.cpp, channel_ws_tls.cpp): together they are most of the
// compiling of the channel sessions.

#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/system/error_code.hpp>

#include "core/k8s/api/connection.hpp"
#include "core/k8s/api/kube_client.hpp"

namespace tidewharf::core::k8s::api {

class ChannelWs {
 public:
  virtual ~ChannelWs() = default;
  virtual boost::asio::awaitable<boost::system::error_code> handshake(
      const UpgradeStart& start, boost::beast::websocket::response_type& response) = 0;
  virtual boost::asio::awaitable<boost::system::error_code> read(boost::beast::flat_buffer& into) = 0;
  virtual boost::asio::awaitable<boost::system::error_code> write(std::string_view message) = 0;
  virtual boost::asio::awaitable<void> close() = 0;
};

// The WebSocket over `next`, which must outlive it.
std::unique_ptr<ChannelWs> channel_ws_over(boost::beast::tcp_stream& next);
std::unique_ptr<ChannelWs> channel_ws_over(transport::Tls& next);

}  // namespace tidewharf::core::k8s::api
