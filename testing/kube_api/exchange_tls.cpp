// The exchanges of the TLS connections of the API port.

#include <boost/asio/ssl.hpp>

#include "testing/kube_api/exchange_impl.hpp"

namespace tidewharf::testing::kube_api {

namespace asio = boost::asio;

asio::awaitable<void> serve_exchanges(asio::ssl::stream<asio::ip::tcp::socket>& stream, const Handler& handler,
                                      std::optional<Identity> peer, InFlight& in_flight) {
  co_await exchange::exchange_loop(stream, handler, std::move(peer), in_flight);
}

}  // namespace tidewharf::testing::kube_api
