#pragma once

// A loopback HTTP server that answers every request, whatever its method,
// with one fixed response (status, type, extra header lines, body) and
// closes: for HTTP clients that must see answers no real peer gives on
// demand. It keeps each request as received. For the daemon's streamed
// routes, with scripts per request, see scripted_daemon.hpp.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tidewharf::testing {

class ScriptedHttpServer {
 public:
  // `extra_head`: further header lines, each ending in "\r\n".
  ScriptedHttpServer(int status, std::string content_type, std::string body, std::string extra_head = {});
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Each request's head, blank line and body.
  std::vector<std::string> requests();

 private:
  void serve();

  std::string answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tidewharf::testing
