#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "forward/connect_stop.hpp"

namespace tidewharf::forward {

// A connected TCP socket to the host (each resolved address in turn), made
// by us rather than the SSH client so a failure keeps its OS error. Throws
// SshConnectTimeout at the deadline, else SshForwardError SSHError with the
// OS error of the last address tried; SshConnectStopped once `stop` fires.
int connect_tcp(const std::string& address, std::uint16_t port, std::chrono::steady_clock::time_point deadline,
                const ConnectStop* stop = nullptr);

}  // namespace tidewharf::forward
