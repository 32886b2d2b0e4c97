#pragma once

// A TCP listener on 127.0.0.1 that relays every connection to a Unix socket
// (the test engine's), so code that reaches an engine over TCP can be tested
// against the real one. It counts the connections it accepted and can be
// stalled: while stalled it accepts connections but neither forwards nor
// answers them, as an engine that hangs would.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tidewharf::testing {

class LoopbackRelay {
 public:
  // On the given port, or one the system picks for 0.
  explicit LoopbackRelay(std::string unix_socket_path, std::uint16_t port = 0);
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // Connections accepted so far, stalled ones included.
  int connections() const { return connections_.load(); }
  // Relayed connections still open at both ends.
  int open_connections() const { return open_.load(); }
  // Stalling holds new connections open without a word; ending the stall
  // closes the held ones, so their callers see the connection drop.
  void set_stalled(bool stalled);

 private:
  void accept_loop();
  void relay(int client);

  std::string target_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> open_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  bool stalled_ = false;
  std::vector<int> held_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace tidewharf::testing
