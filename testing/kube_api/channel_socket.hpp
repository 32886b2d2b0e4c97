#pragma once

// The WebSocket of a channel session on the API port's TLS connection,
// behind a plain interface: the WebSocket operations are compiled once,
// here, and the sessions built on them stay cheap to compile.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "testing/kube_api/channel_session.hpp"

namespace tidewharf::testing::kube_api::channel {

class ChannelSocket {
 public:
  explicit ChannelSocket(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream);
  ~ChannelSocket();
  ChannelSocket(const ChannelSocket&) = delete;
  ChannelSocket& operator=(const ChannelSocket&) = delete;

  // Accepts the upgrade with the channel protocol, binary messages.
  boost::asio::awaitable<void> accept(const ChannelRequest& request);
  // One binary message; fails when the client is gone.
  boost::asio::awaitable<void> write(std::string_view message);
  // The next message; none once the client closed or went away.
  boost::asio::awaitable<std::optional<std::string>> read();
  // A normal close; a client that left already is no failure.
  boost::asio::awaitable<void> close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::testing::kube_api::channel
