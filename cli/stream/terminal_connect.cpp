#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket.hpp>

#include "cli/stream/terminal.hpp"
#include "cli/stream/terminal_socket.hpp"

namespace tidewharf::cli::stream {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

bool same_category(const beast::error_code& ec, const boost::system::error_category& category) {
  return ec.category() == category;
}

TerminalConnectFailure classify_handshake(const beast::error_code& ec, const websocket::response_type& response) {
  if (ec == websocket::error::upgrade_declined || (response.result_int() != 0 && response.result_int() != 101)) {
    std::optional<std::string> body;
    if (!response.body().empty()) body = response.body();
    return {TerminalConnectFailure::Kind::Refused, {}, response.result_int(), std::move(body)};
  }
  const auto& http_category = beast::http::make_error_code(beast::http::error::end_of_stream).category();
  if (same_category(ec, http_category) && ec != beast::http::error::end_of_stream &&
      ec != beast::http::error::partial_message) {
    return {TerminalConnectFailure::Kind::HttpFormat, ec.message()};
  }
  if (same_category(ec, boost::system::system_category()) || same_category(ec, boost::system::generic_category()) ||
      same_category(ec, asio::error::get_netdb_category())) {
    return {TerminalConnectFailure::Kind::Transport, ec.message()};
  }
  return {TerminalConnectFailure::Kind::Other, ec.message()};
}

}  // namespace

asio::awaitable<void> connect_terminal_socket(TerminalSocket& socket, const HttpRequest& request) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), request.port);
  auto [connect_ec] = co_await socket.next_layer().async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  if (connect_ec) {
    throw map_terminal_connect_error({TerminalConnectFailure::Kind::Transport, connect_ec.message()});
  }
  socket.set_option(websocket::stream_base::decorator([headers = request.headers](websocket::request_type& r) {
    for (const auto& [name, value] : headers) r.set(name, value);
  }));
  websocket::response_type response;
  auto [ec] = co_await socket.async_handshake(response, "127.0.0.1:" + std::to_string(request.port), request.target,
                                              asio::as_tuple(asio::use_awaitable));
  if (ec) throw map_terminal_connect_error(classify_handshake(ec, response));
}

}  // namespace tidewharf::cli::stream
