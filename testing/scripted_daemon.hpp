#pragma once

// A stand-in for the daemon's loopback API that plays scripted answers to
// the streamed routes: it publishes a discovery file in a data folder,
// answers the ping, and answers each POST with the next script: a status,
// a head, body chunks with pauses between them, a connection held open, or
// a head that never comes, or a WebSocket upgrade with scripted messages.
// For the faults a real daemon will not produce on demand.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_request.hpp"
#include "testing/scripted_websocket.hpp"

namespace tidewharf::testing {

class ScriptedDaemon {
 public:
  struct Step {
    std::string bytes;                      // sent as they are (one chunk when chunked)
    std::chrono::milliseconds pause{0};     // waited before the bytes
  };
  struct Script {
    unsigned status = 200;
    std::string content_type = "application/x-ndjson";
    bool chunked = true;  // else the body ends when the connection closes
    bool send_head = true;  // false: the connection is held with no reply at all
    std::vector<Step> steps;
    // Keep the connection open after the last step, until the client closes.
    bool hold_open = false;
    // false: a chunked body is cut after the last step, without its last
    // chunk, as by a daemon that dies mid-answer.
    bool last_chunk = true;
    // Answer the request as a WebSocket upgrade and play these messages
    // instead of the status, head and steps above.
    std::optional<std::vector<WebSocketStep>> websocket;
  };
  using Request = HttpRequest;

  // Publishes daemon-ipc.json in the data folder (created when missing).
  explicit ScriptedDaemon(const std::filesystem::path& data_dir);
  ~ScriptedDaemon();
  ScriptedDaemon(const ScriptedDaemon&) = delete;
  ScriptedDaemon& operator=(const ScriptedDaemon&) = delete;

  std::uint16_t port() const { return port_; }
  // Scripts for the coming requests other than the ping, in order (POSTs,
  // and GETs such as a WebSocket upgrade); one without a script gets 500.
  void play(Script script);
  // The POSTs received so far.
  std::vector<Request> posts();
  // Waits until n POSTs have arrived.
  bool wait_for_posts(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Waits until the client has closed a held connection.
  bool wait_for_client_close(std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Waits until n WebSocket sessions have ended; what the client sent in
  // each, in order (see play_websocket).
  bool wait_for_websocket_sessions(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(60));
  std::vector<std::vector<std::string>> websocket_sessions();
  // Waits until a WebSocket client has sent a message whose record (as in
  // play_websocket) holds the text, in any session, ended or not.
  bool wait_for_websocket_record(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Helpers for scripts: one NDJSON line, a frame line.
  static std::string frame(std::uint64_t seq, const std::string& type, const std::string& payload_json = "");

 private:
  void accept_loop();
  void serve(int fd);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Script> scripts_;
  std::vector<Request> posts_;
  int client_closes_ = 0;
  std::vector<std::vector<std::string>> websocket_sessions_;
  std::vector<std::string> websocket_records_;  // of every session, as they come
  std::vector<int> websocket_fds_;  // shut down when the daemon goes away
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tidewharf::testing
