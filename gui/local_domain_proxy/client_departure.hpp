#pragma once

// Telling that a client of the proxy has gone away (it reset its
// connection, as a client that gives up or is killed does) in the phases of
// an exchange in which nothing reads from its connection: while the answer
// is awaited or copied, or after it has ended its sending side.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tidewharf::gui::local_domain_proxy {

// Whether the client's connection has failed already, as far as the system
// tells without reading. A connection the client only half-closed, or one
// with bytes to read, has not. Meant for a connection whose own sending
// side is still open (with both sides ended it reads as failed).
bool client_connection_failed(boost::asio::ip::tcp::socket& client);

// Finishes once the client's connection has failed, or when cancelled. It
// reads nothing of the stream, so the connection's reads and writes go on
// beside it, and neither bytes from the client nor the end of its sending
// side end it.
boost::asio::awaitable<void> until_client_connection_fails(boost::asio::ip::tcp::socket& client);

// Finishes only when cancelled.
boost::asio::awaitable<void> until_cancelled();

}  // namespace tidewharf::gui::local_domain_proxy
