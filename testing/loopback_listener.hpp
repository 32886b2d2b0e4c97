#pragma once

// A listening TCP socket on 127.0.0.1 with a port the system picks, for the
// test servers.

#include <cstdint>

namespace tidewharf::testing {

struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};

// Throws std::system_error when the socket cannot be made.
LoopbackListener listen_on_loopback();

}  // namespace tidewharf::testing
