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
struct BackendRelay;

struct ForwardOutcome {
  // Set when nothing was answered yet: the caller answers 502.
  std::optional<std::string> error;
  // TakenOver: the backend switched protocols for an upgrade request; the
  // pair is bridged by take_over_upgraded once nothing else waits on the
  // client's socket.
  core::rpc::StreamEnd end = core::rpc::StreamEnd::Close;
};

// What of one exchange with its backend outlives the coroutine that
// carries it, which the client's departure may end at any of its waits:
// the task sending the client's body to the backend with the backend's
// connection, and after a 101 the backend's side of the pair to bridge.
// forward_to_backend fills it in.
struct BackendLink {
  BackendLink();
  ~BackendLink();
  BackendLink(const BackendLink&) = delete;
  BackendLink& operator=(const BackendLink&) = delete;

  // The client's connection failed: the backend's connection is closed,
  // ending whatever the body task waits for on it, and the client counts
  // as gone.
  void client_departed();
  // Whether the client went away (its connection failed, or it ended its
  // sending side before its body was whole): nobody is left to answer.
  bool client_gone() const;
  // Logs a failure of the exchange, unless its client has gone: a wait its
  // departure ended is no failure, and there is nobody to tell.
  void warn(const char* prefix, const std::string& text) const;
  // Ends the body task (unless the exchange did) and waits for it, closing
  // the backend's connection first when the exchange did not: after it
  // nothing uses the exchange.
  boost::asio::awaitable<void> finish(core::rpc::StreamExchange& exchange);

  std::shared_ptr<BackendRelay> relay;  // once the backend is connected
  bool departed = false;
  // After a 101: what the backend sent past its head.
  std::optional<std::string> upgraded_pending;
};

// The backend connection is covered by the exchange's lease of the
// proxy's descriptor budget; a body of known length goes through a splice
// pipe whose two descriptors `budget` (when given) has room for at its
// start, else it is copied through this process. Once the client ends its
// sending side before its body is whole, the backend's connection is
// closed, whatever the exchange waits for, and nothing is left to answer
// (no error). The backend's connection and the body task stay with `link`,
// which the caller finishes however this ends.
boost::asio::awaitable<ForwardOutcome> forward_to_backend(core::rpc::StreamExchange& exchange,
                                                          boost::asio::ip::tcp::endpoint backend,
                                                          std::shared_ptr<ProxyConnections> connections,
                                                          BackendLink& link,
                                                          std::shared_ptr<core::rpc::DescriptorBudget> budget = {});

// After a 101 (ForwardOutcome TakenOver) and link.finish: the bridge task
// takes both sockets and the exchange's lease, and gives the lease back
// once it has closed them. TakenOver, or Close when the proxy is stopping.
core::rpc::StreamEnd take_over_upgraded(core::rpc::StreamExchange& exchange, BackendLink& link,
                                        const std::shared_ptr<ProxyConnections>& connections);

// Copies both ways with 8192-byte buffers, each side's bytes already read
// past its head first; the end of one direction shuts down the writing
// half of its destination, and an error ends both, as does the failure of
// the client's connection at any time before the backend's direction has
// ended (a client that resets while its bytes wait for a backend that
// stopped reading, or after it ended its sending side). `lease` (the two
// sockets' part of the budget) is given back once both are closed.
boost::asio::awaitable<void> bridge_upgraded_connections(std::shared_ptr<boost::asio::ip::tcp::socket> client,
                                                         std::string client_pending,
                                                         std::shared_ptr<boost::asio::ip::tcp::socket> backend,
                                                         std::string backend_pending,
                                                         core::rpc::DescriptorLease lease = {});

}  // namespace tidewharf::gui::local_domain_proxy
