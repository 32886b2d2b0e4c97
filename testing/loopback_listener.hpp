#pragma once

// A listening TCP socket on 127.0.0.1, for the test servers.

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

}  // namespace tidewharf::testing
