#pragma once

#include <cstdint>
#include <string>

namespace tidewharf::testing {

// What user `nobody` gets from a loopback TCP port: one runuser invocation
// that first names its user, then connects, sends an HTTP/1.0 GET of
// `target` and reads for at most five seconds.
struct OtherUserAttempt {
  std::string user;     // what `id -un` printed: "nobody" when runuser could switch
  int status = -1;      // the invocation's exit status: 0 unless runuser or the shell failed
  // "refused" (the connection was not accepted), "closed" (accepted, then
  // ended by the far side without a byte), "open" (nothing came and the
  // connection stayed up), or "answered: " and what came.
  std::string outcome;
};

OtherUserAttempt reach_port_as_nobody(std::uint16_t port, const std::string& target = "/_ping");

}  // namespace tidewharf::testing
