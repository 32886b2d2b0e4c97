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

void LoopbackRelay::pump(int client, int engine, Accepted at) {
  char buf[16384];
  bool client_turn = true;  // the next client bytes start a request
  // Counted, not looked for: a stall that ends closes this connection
  // whether or not this thread woke while it lasted.
  const auto closing = [&] { return drops_.load() != at.drops || stalls_ended_.load() != at.stalls_ended; };
  for (;;) {
    if (closing()) return;
    const bool stalled = stalled_now_.load();
    // While stalled nothing is read, so nothing passes either way; the
    // poll wakes now and then to see the stall end.
    const short events = stalled ? 0 : POLLIN;
    pollfd fds[3] = {{client, events, 0}, {engine, events, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, stalled ? 20 : 100) < 0) return;
    if (fds[2].revents) return;
    // What came during the wait does not pass once the connection is done.
    if (closing()) return;
    if (!stalled && stalled_now_.load()) continue;  // a stall began during the wait
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) return;
      if (i == 0 && client_turn && drop_next_request_.exchange(false)) return;
      if (i == 0 && client_turn && stall_armed_.load() && stalls_here(std::string_view(buf, n))) break;
      if (i == 0 && client_turn) ++requests_;
      client_turn = i == 1;
      const int to = i == 0 ? engine : client;
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t w = ::write(to, buf + sent, static_cast<std::size_t>(n - sent));
        if (w <= 0) return;
        sent += w;
      }
    }
  }
}

LoopbackRelay::LoopbackRelay(std::string unix_socket_path, std::uint16_t port)
    : target_(std::move(unix_socket_path)) {
  const auto listener = listen_on_loopback(port);
  listener_ = listener.fd;
  port_ = listener.port;
  start();
}

LoopbackRelay::LoopbackRelay(std::string unix_socket_path, UnixListen at) : target_(std::move(unix_socket_path)) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) fail_with_errno("socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (at.listen_path.size() >= sizeof addr.sun_path) throw std::invalid_argument("socket path too long: " + at.listen_path);
  std::memcpy(addr.sun_path, at.listen_path.c_str(), at.listen_path.size() + 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
    const int saved = errno;
    ::close(listener_);
    errno = saved;
    fail_with_errno(("listen on " + at.listen_path).c_str());
  }
  start();
}

void LoopbackRelay::start() {
  if (::pipe(wake_) != 0) fail_with_errno("pipe");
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
  stalled_now_ = stalled;
  if (!stalled) {
    stall_armed_ = false;
    ++stalls_ended_;
    for (int fd : held_) ::close(fd);
    held_.clear();
  }
}

bool LoopbackRelay::wait_stalled(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!stalled() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return stalled();
}

void LoopbackRelay::drop_connections() { ++drops_; }

void LoopbackRelay::stall_at_request(std::string text) {
  std::lock_guard lock(mutex_);
  stall_trigger_ = std::move(text);
  stall_armed_ = true;
}

bool LoopbackRelay::stalls_here(std::string_view request) {
  std::lock_guard lock(mutex_);
  if (!stall_armed_ || request.find(stall_trigger_) == std::string_view::npos) return false;
  stall_armed_ = false;
  stalled_ = true;
  stalled_now_ = true;
  return true;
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
      // Counted under the lock set_stalled takes, so no stall can end
      // between this connection's start and its count.
      const Accepted at{drops_.load(), stalls_ended_.load()};
      relays_.emplace_back([this, client, at] { relay(client, at); });
    }
  }
}

void LoopbackRelay::relay(int client, Accepted at) {
  const int engine = try_connect_unix(target_);
  if (engine < 0) {
    ::close(client);
    return;
  }
  ++open_;
  pump(client, engine, at);
  // Both ends are closed before the count drops: a caller that sees it
  // drop sees the connection closed.
  ::close(client);
  ::close(engine);
  --open_;
}

}  // namespace tidewharf::testing
