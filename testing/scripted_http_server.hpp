#pragma once

// A loopback HTTP server that answers every request with one scripted
// response and closes, for clients of the daemon that must see answers the
// real daemon does not give (a stream that opens with a host result, a
// non-2xx body). It runs in the test process, so a daemon client built with
// our own pid trusts it. It keeps each request's head and body.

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

namespace tidewharf::testing {

// A listening socket on a free loopback port, which it stores in `port`.
inline int listen_on_loopback_port(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

class ScriptedHttpServer {
 public:
  // `extra_head`: further header lines, each ending in "\r\n".
  ScriptedHttpServer(int status, std::string content_type, std::string body, std::string extra_head = {})
      : status_(status),
        content_type_(std::move(content_type)),
        body_(std::move(body)),
        extra_head_(std::move(extra_head)) {
    listener_ = listen_on_loopback_port(port_);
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
