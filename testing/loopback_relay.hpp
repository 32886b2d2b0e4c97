#pragma once

// A TCP listener on 127.0.0.1 that relays every connection to a Unix socket
// (the test engine's), so code that reaches an engine over TCP can be tested
// against the real one. It counts the connections it accepted and the
// requests it relayed, and can be stalled: while stalled it accepts
// connections but neither forwards nor answers on any of them, new or
// already open, as an engine that hangs would.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tidewharf::testing {

class LoopbackRelay {
 public:
  // On the given port, or one the system picks for 0.
  explicit LoopbackRelay(std::string unix_socket_path, std::uint16_t port = 0);
  // On a Unix socket at `listen_path` instead (port() is then 0).
  struct UnixListen {
    std::string listen_path;
  };
  LoopbackRelay(std::string unix_socket_path, UnixListen at);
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
  // Requests relayed so far on all connections: each run of client bytes
  // that starts a connection or follows an answer counts as one.
  int requests() const { return requests_.load(); }
  // Stalling holds every connection open without a word; ending the stall
  // closes every connection it held (each one open while it lasted, idle
  // or not), so their callers see them drop, as after an engine restart
  // that ends a hang. Ending it also drops a stall_at_request whose request
  // has not come, so that stall cannot catch a later exchange.
  void set_stalled(bool stalled);
  // Whether a stall holds the relay now: set_stalled(true), or the request
  // of a stall_at_request has come.
  bool stalled() const { return stalled_now_.load(); }
  // Waits no longer than `limit` for stalled(); its last answer.
  bool wait_stalled(std::chrono::milliseconds limit) const;
  // Closes every relayed connection, as an engine that restarts would.
  void drop_connections();
  // The next request that comes on any connection is not relayed: its
  // connection closes instead, as one the peer closed just then would.
  void drop_at_next_request() { drop_next_request_ = true; }
  // The next request whose first bytes hold `text` (its path, say) is not
  // relayed: the relay stalls there, as set_stalled(true) would, holding
  // that request's connection too. For a call that gets under way (its
  // checks answered) and then finds its engine hanging; stalled() tells
  // when the request has come.
  void stall_at_request(std::string text);

 private:
  void start();
  void accept_loop();
  // The drops and stall ends counted when a connection was accepted: any
  // later one closes it.
  struct Accepted {
    int drops;
    int stalls_ended;
  };
  void relay(int client, Accepted at);
  // Copies bytes both ways until either side closes, the relay ends, or a
  // drop or the end of a stall (which held it, as it held every
  // connection open while it lasted) closes it.
  void pump(int client, int engine, Accepted at);
  // Whether this request is the one to stall at; it then stalls the relay.
  bool stalls_here(std::string_view request);

  std::string target_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> open_{0};
  std::atomic<int> requests_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stalled_now_{false};
  // Counts the stalls ended, so a connection knows its stall is over.
  std::atomic<int> stalls_ended_{0};
  std::atomic<int> drops_{0};
  std::atomic<bool> drop_next_request_{false};
  std::atomic<bool> stall_armed_{false};
  std::string stall_trigger_;  // under mutex_
  std::mutex mutex_;
  bool stalled_ = false;
  std::vector<int> held_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace tidewharf::testing
