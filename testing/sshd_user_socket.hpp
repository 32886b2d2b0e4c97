#pragma once

// A Unix socket the test sshd's login user can open, relayed to a socket
// only root can (the private test engine's, a scripted engine's): the far
// end of an SSH forward made through the test sshd, so a test reaches over
// SSH the same engine it reaches locally. Closed when it goes out of scope.

#include <string>

#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::testing {

class SshdUserSocket {
 public:
  SshdUserSocket(const TestSshd& sshd, const std::string& target);
  SshdUserSocket(const SshdUserSocket&) = delete;
  SshdUserSocket& operator=(const SshdUserSocket&) = delete;

  const std::string& path() const { return path_; }
  // Connections the relay accepted so far: those that came over SSH.
  int connections() const { return relay_.connections(); }
  // The relay itself, to stall or drop what comes over SSH as the far
  // engine would.
  LoopbackRelay& relay() { return relay_; }

 private:
  // Searchable by everyone, listed by no one; the socket is the user's own.
  TempDir dir_{"tw-sshsock"};
  std::string path_ = (dir_ / "s.sock").string();
  LoopbackRelay relay_;
};

}  // namespace tidewharf::testing
