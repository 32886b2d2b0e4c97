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

namespace tidewharf::core::rpc {
class DescriptorBudget;
}

namespace tidewharf::gui::local_domain_proxy {

class ProxyConnections;

struct ForwardOutcome {
  // Set when nothing was answered yet: the caller answers 502.
  std::optional<std::string> error;
  core::rpc::StreamEnd end = core::rpc::StreamEnd::Close;
};

// The backend connection is covered by the exchange's lease of the
// proxy's descriptor budget; a body of known length goes through a splice
// pipe whose two descriptors `budget` (when given) has room for at its
// start, else it is copied through this process. After a 101 the bridge
// task takes both sockets and the lease, and gives the lease back once it
// has closed them (the handler answers TakenOver). Once the client's
// connection fails, or it ends its sending side before its body is whole,
// the backend's connection is closed, whatever the exchange waits for, and
// nothing is left to answer (no error).
boost::asio::awaitable<ForwardOutcome> forward_to_backend(core::rpc::StreamExchange& exchange,
                                                          boost::asio::ip::tcp::endpoint backend,
                                                          std::shared_ptr<ProxyConnections> connections,
                                                          std::shared_ptr<core::rpc::DescriptorBudget> budget = {});

// Copies both ways with 8192-byte buffers, each side's bytes already read
// past its head first; the end of one direction shuts down the writing
// half of its destination, and an error ends both, as does the failure of
// the client's connection after it ended its sending side. `lease` (the
// two sockets' part of the budget) is given back once both are closed.
boost::asio::awaitable<void> bridge_upgraded_connections(std::shared_ptr<boost::asio::ip::tcp::socket> client,
                                                         std::string client_pending,
                                                         std::shared_ptr<boost::asio::ip::tcp::socket> backend,
                                                         std::string backend_pending,
                                                         core::rpc::DescriptorLease lease = {});

}  // namespace tidewharf::gui::local_domain_proxy
