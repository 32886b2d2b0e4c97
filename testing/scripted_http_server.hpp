#pragma once

// A loopback HTTP server that answers every request, whatever its method,
// with one fixed response (status, type, extra header lines, body) and
// closes: for HTTP clients that must see answers no real peer gives on
// demand. It keeps each request's head and body. For the daemon's streamed
// routes, with scripts per request, see scripted_daemon.hpp.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback_listener.hpp"

namespace tidewharf::testing {

class ScriptedHttpServer {
 public:
  // `extra_head`: further header lines, each ending in "\r\n".
  ScriptedHttpServer(int status, std::string content_type, std::string body, std::string extra_head = {})
      : status_(status),
        content_type_(std::move(content_type)),
        body_(std::move(body)),
        extra_head_(std::move(extra_head)) {
    const LoopbackListener listener = listen_on_loopback();
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (true) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char buf[4096];
      std::size_t wanted = std::string::npos;
      while (request.size() < wanted) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
        const auto head_end = request.find("\r\n\r\n");
        if (head_end != std::string::npos && wanted == std::string::npos) {
          std::size_t length = 0;
          const auto at = request.find("Content-Length: ");
          if (at != std::string::npos && at < head_end) length = std::stoul(request.substr(at + 16));
          wanted = head_end + 4 + length;
        }
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(status_) + " Scripted\r\nContent-Type: " +
                                 content_type_ + "\r\n" + extra_head_ + "Content-Length: " + std::to_string(body_.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body_;
      std::size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = ::write(fd, answer.data() + sent, answer.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }

  int status_;
  std::string content_type_;
  std::string body_;
  std::string extra_head_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tidewharf::testing
