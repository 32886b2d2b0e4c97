#pragma once

// A scripted stand-in for an engine on a Unix socket, for answers the real
// test engine cannot give (a registry search without internet, exact
// prune answers). Each request is answered from the route table by method
// and path, and logged.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/paths.hpp"

namespace tidewharf::testing {

class ScriptedEngine {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    // Announced instead of the body's own length: a larger one stands for
    // a transfer cut short.
    std::optional<std::size_t> content_length = {};
    // Keeps the connection open without a further byte until the engine is
    // destroyed; the engine accepts no other connection meanwhile, so a
    // silent stream and a hanging request can be played together.
    bool hold = false;
  };
  // Keys: "METHOD /path" (the path without version prefix and query).
  explicit ScriptedEngine(std::map<std::string, Reply> routes) : routes_(std::move(routes)) {
    socket_path_ = (dir_ / "e.sock").string();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof(addr.sun_path) - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen on " + socket_path_);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedEngine() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

  const std::string& socket_path() const { return socket_path_; }
  // Changes (or adds) one route's answer for the requests from now on.
  void set_route(const std::string& key, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[key] = std::move(reply);
  }
  // "METHOD target" of every request but the version ping, in order.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void serve() {
    for (;;) {
      const int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      answer(conn);
      ::close(conn);
    }
  }

  void answer(int conn) {
    std::string data;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = data.substr(0, data.find("\r\n"));
    const std::string method = line.substr(0, line.find(' '));
    std::string target = line.substr(method.size() + 1);
    target = target.substr(0, target.rfind(' '));
    std::string path = target.substr(0, target.find('?'));
    if (path.starts_with("/v1.")) path = path.substr(path.find('/', 1));
    Reply reply{404, R"({"message":"no route"})"};
    std::string extra;
    if (path == "/_ping") {
      reply = {200, "OK"};
      extra = "API-Version: 1.41\r\n";
    } else {
      std::lock_guard lock(mutex_);
      log_.push_back(method + " " + target);
      if (auto it = routes_.find(method + " " + path); it != routes_.end()) reply = it->second;
    }
    const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                            extra + "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) +
                            "\r\nConnection: close\r\n\r\n" + reply.body;
    (void)!::send(conn, out.data(), out.size(), MSG_NOSIGNAL);
    while (reply.hold && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  TempDir dir_{"tw-se"};
  std::string socket_path_;
  int listener_ = -1;
  std::map<std::string, Reply> routes_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tidewharf::testing
