#pragma once

// A listening TCP socket on 127.0.0.1, for the test servers.

#include <cstddef>
#include <cstdint>

namespace tidewharf::testing {

struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};

// On the given port, or one the system picks for 0. Throws
// std::system_error when the socket cannot be made.
LoopbackListener listen_on_loopback(std::uint16_t port = 0);

// A loopback port with nothing listening on it at the time of asking (bound,
// then closed).
std::uint16_t unused_loopback_port();

// Whether something accepts connections on the loopback port.
bool loopback_port_accepts(std::uint16_t port);

// How many connections wait in the listen queue of the IPv4 listener on
// the port (accepted by the system, not yet by its program).
std::size_t listen_queue_length(std::uint16_t port);

// Whether a connect to the port waits for the answer to its SYN now.
bool connect_pending_to(std::uint16_t port);

// A loopback listener whose listen queue is full and that accepts nothing:
// the system answers no further SYN, so a connect to it stays pending (the
// system retrying for about two minutes), as one to a backend that stopped
// accepting does. Closed when dropped.
class FullListenQueue {
 public:
  FullListenQueue();
  ~FullListenQueue();
  FullListenQueue(const FullListenQueue&) = delete;
  FullListenQueue& operator=(const FullListenQueue&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;  // the connection that fills the queue
  std::uint16_t port_ = 0;
};

}  // namespace tidewharf::testing
