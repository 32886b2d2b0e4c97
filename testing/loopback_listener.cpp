/*
 * Opens, probes and inspects TCP sockets on 127.0.0.1. Listening and connecting go through the
 * socket calls, while the state of queues and pending connects is read from the kernel's table in
 * /proc/net/tcp. FullListenQueue joins the two: it fills its own queue with one connection and
 * watches the table until that shows. A descriptor returned in a LoopbackListener is the caller's
 * to close.
 */
#include "testing/loopback_listener.hpp"

#include "testing/errno_error.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tidewharf::testing {

namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// A connected socket to the loopback port, or -1 with the connect's errno
// when it fails.
int connect_to_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail_with_errno("socket");
  const sockaddr_in addr = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  // close may overwrite errno, so the connect's error is kept across it for the caller to report.
  const int failure = errno;
  ::close(fd);
  errno = failure;
  return -1;
}

}  // namespace

LoopbackListener listen_on_loopback(std::uint16_t port) {
  LoopbackListener listener;
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd < 0) fail_with_errno("socket");
  sockaddr_in addr = loopback_address(port);
  if (port != 0) {
    // A port asked for by number may have just been let go by a test.
    int on = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) fail_with_errno("bind");
  if (::listen(listener.fd, 64) != 0) fail_with_errno("listen");
  socklen_t len = sizeof(addr);
  // For port 0 the system chose the number at bind, and only getsockname tells which.
  if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) fail_with_errno("getsockname");
  listener.port = ntohs(addr.sin_port);
  return listener;
}

std::uint16_t unused_loopback_port() {
  const LoopbackListener listener = listen_on_loopback();
  ::close(listener.fd);
  return listener.port;
}

bool loopback_port_accepts(std::uint16_t port) {
  // This makes a real connection and drops it at once, so the program listening there may see an
  // empty client.
  const int fd = connect_to_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {

// One row of the system's table of IPv4 TCP sockets.
struct TcpRow {
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  unsigned state = 0;          // 0x02 SYN_SENT, 0x0A LISTEN
  std::size_t receive_queue = 0;  // for a listener: its queued connections
};

std::uint16_t port_of(const std::string& address) {
  // Addresses look like "0100007F:1F90", with the port in hex after the colon: 1F90 is 8080.
  return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
}

std::vector<TcpRow> tcp_rows() {
  // If the table cannot be opened, no rows come back, and the callers answer 0 or false.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::vector<TcpRow> rows;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    TcpRow row;
    row.local_port = port_of(local);
    row.remote_port = port_of(remote);
    row.state = static_cast<unsigned>(std::stoul(state, nullptr, 16));
    // The field is "tx:rx" in hex. For a listener the part after the colon counts connections
    // waiting to be accepted, so "00000000:00000001" gives 1.
    row.receive_queue = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    rows.push_back(row);
  }
  return rows;
}

constexpr unsigned kSynSent = 0x02;
constexpr unsigned kListen = 0x0A;

}  // namespace

std::size_t listen_queue_length(std::uint16_t port) {
  for (const TcpRow& row : tcp_rows()) {
    if (row.state == kListen && row.local_port == port) return row.receive_queue;
  }
  // A port without a listener also gives 0, the same as an empty queue.
  return 0;
}

bool connect_pending_to(std::uint16_t port) {
  for (const TcpRow& row : tcp_rows()) {
    // The row belongs to the connecting side, so the port asked about is its remote one.
    if (row.state == kSynSent && row.remote_port == port) return true;
  }
  return false;
}

FullListenQueue::FullListenQueue() {
  const LoopbackListener listener = listen_on_loopback();
  listener_ = listener.fd;
  port_ = listener.port;
  // A queue of one: the filler's connection takes it.
  if (::listen(listener_, 0) != 0) fail_with_errno("listen");
  // Nothing ever accepts this connection, so it holds its place in the queue for as long as the
  // object lives.
  filler_ = connect_to_loopback(port_);
  if (filler_ < 0) fail_with_errno("connect");
  // connect can return a moment before the listener's side has queued the connection, so the table
  // is polled for up to 500 x 10 ms = 5 s. Without the wait, a test's own connect might still get
  // in.
  for (int i = 0; i < 500 && listen_queue_length(port_) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (listen_queue_length(port_) == 0) throw std::runtime_error("the listen queue never filled");
}

FullListenQueue::~FullListenQueue() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace tidewharf::testing
