#pragma once

// The WebSocket of a terminal session, for the two files that use it: the
// opening handshake (terminal_connect.cpp) and the session
// (terminal_session.cpp). Beast is slow to compile: include nowhere else.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "cli/http_client.hpp"

namespace tidewharf::cli::stream {

using TerminalSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

// TCP to 127.0.0.1 at the request's port, then the opening handshake with
// the request's target and headers, in the WebSocket client's default
// settings. A failure is thrown as the CliError of
// map_terminal_connect_error.
boost::asio::awaitable<void> connect_terminal_socket(TerminalSocket& socket, const HttpRequest& request);

}  // namespace tidewharf::cli::stream
