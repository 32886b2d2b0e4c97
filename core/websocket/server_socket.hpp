#pragma once

// Accepting a WebSocket on a connection whose upgrade request the HTTP
// server has already read. Beast stays in server_socket.cpp.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/websocket/frame_socket.hpp"

namespace tidewharf::core::websocket {

// The largest message read (larger ones fail the connection).
inline constexpr std::size_t kMessageLimit = 64u * 1024 * 1024;

// Answers the upgrade (101 with the accept key) and gives the socket in the
// server role, on the connection's executor: unmasked client frames are
// refused, pings answered, and pings and pongs reported as frames. None
// when the handshake fails (the client went away or sent no valid upgrade).
boost::asio::awaitable<std::unique_ptr<FrameSocket>> accept_server_socket(
    boost::asio::ip::tcp::socket socket, const boost::beast::http::request<boost::beast::http::string_body>& request);

}  // namespace tidewharf::core::websocket
