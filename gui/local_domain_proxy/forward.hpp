#pragma once

// Carrying one request to its backend over a fresh connection and the
// answer back, unchanged, and joining the two connections after a 101
// answer to a request that asked for an upgrade.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/rpc/stream_exchange.hpp"

namespace tidewharf::gui::local_domain_proxy {

class ProxyConnections;

struct ForwardOutcome {
  // Set when nothing was answered yet: the caller answers 502.
  std::optional<std::string> error;
  core::rpc::StreamEnd end = core::rpc::StreamEnd::Close;
};

boost::asio::awaitable<ForwardOutcome> forward_to_backend(core::rpc::StreamExchange& exchange,
                                                          boost::asio::ip::tcp::endpoint backend,
                                                          std::shared_ptr<ProxyConnections> connections);

// Copies both ways with 8192-byte buffers, each side's bytes already read
// past its head first; the end of one direction shuts down the writing
// half of its destination, and an error ends both.
boost::asio::awaitable<void> bridge_upgraded_connections(std::shared_ptr<boost::asio::ip::tcp::socket> client,
                                                         std::string client_pending,
                                                         std::shared_ptr<boost::asio::ip::tcp::socket> backend,
                                                         std::string backend_pending);

}  // namespace tidewharf::gui::local_domain_proxy
