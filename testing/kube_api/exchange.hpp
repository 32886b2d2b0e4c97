#pragma once

// The HTTP exchanges of one connection to a stand-in port: requests read,
// handed to the port's handler, and answered (plainly, streamed, cut short,
// or upgraded to a channel session) until the connection ends. One file per
// stream type instantiates it, so each compiles on its own.

#include <atomic>
#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "testing/kube_api/server.hpp"

namespace tidewharf::testing::kube_api {

// Requests being answered on a port, and the most there were at once.
struct InFlight {
  std::atomic<int> now{0};
  std::atomic<int> highest{0};
  std::atomic<std::uint64_t> connections{0};

  void enter() {
    int n = ++now;
    for (int h = highest.load(); n > h && !highest.compare_exchange_weak(h, n);) {
    }
  }
  void leave() { --now; }
};

boost::asio::awaitable<void> serve_exchanges(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream,
                                             const Handler& handler, std::optional<Identity> peer,
                                             InFlight& in_flight);
boost::asio::awaitable<void> serve_exchanges(boost::asio::ip::tcp::socket& stream, const Handler& handler,
                                             std::optional<Identity> peer, InFlight& in_flight);

}  // namespace tidewharf::testing::kube_api
