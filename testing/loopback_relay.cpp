#include "testing/loopback_relay.hpp"

#include "testing/errno_error.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/unix_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tidewharf::testing {
namespace {

// Copies bytes both ways until either side closes; `wake` ends it early.
void pump(int a, int b, int wake) {
  char buf[16384];
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) return;
    if (fds[2].revents) return;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) return;
      const int to = i == 0 ? b : a;
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t w = ::write(to, buf + sent, static_cast<std::size_t>(n - sent));
        if (w <= 0) return;
        sent += w;
      }
    }
  }
}

}  // namespace

LoopbackRelay::LoopbackRelay(std::string unix_socket_path, std::uint16_t port)
    : target_(std::move(unix_socket_path)) {
  if (::pipe(wake_) != 0) fail_with_errno("pipe");
  const auto listener = listen_on_loopback(port);
  listener_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackRelay::~LoopbackRelay() {
  stopping_ = true;
  (void)!::write(wake_[1], "x", 1);
  acceptor_.join();
  for (std::thread& t : relays_) t.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string LoopbackRelay::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackRelay::set_stalled(bool stalled) {
  std::lock_guard lock(mutex_);
  stalled_ = stalled;
  if (!stalled) {
    for (int fd : held_) ::close(fd);
    held_.clear();
  }
}

void LoopbackRelay::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents || stopping_) return;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    if (stalled_) {
      held_.push_back(client);
    } else {
      relays_.emplace_back([this, client] { relay(client); });
    }
  }
}

void LoopbackRelay::relay(int client) {
  const int engine = try_connect_unix(target_);
  if (engine >= 0) {
    ++open_;
    pump(client, engine, wake_[0]);
    --open_;
    ::close(engine);
  }
  ::close(client);
}

}  // namespace tidewharf::testing
