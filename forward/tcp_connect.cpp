#include "forward/tcp_connect.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "forward/session.hpp"

namespace tidewharf::forward {
namespace {

std::string os_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

// 0 when connected, else the errno; -1 when the deadline passed first.
int connect_one(const addrinfo& ai, std::chrono::steady_clock::time_point deadline, const ConnectStop* stop, int* out) {
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return errno;
  int err = 0;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      err = errno;
      ::close(fd);
      return err;
    }
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        ::close(fd);
        return -1;
      }
      int n = 0;
      try {
        n = poll_unless_stopped(fd, POLLOUT, static_cast<int>(left), stop);
      } catch (const SshConnectStopped&) {
        ::close(fd);
        throw;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) continue;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      break;
    }
    if (err != 0) {
      ::close(fd);
      return err;
    }
  }
  // libssh drives the socket in blocking mode.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *out = fd;
  return 0;
}

}  // namespace

int connect_tcp(const std::string& address, std::uint16_t port, std::chrono::steady_clock::time_point deadline,
                const ConnectStop* stop) {
  if (stop != nullptr && stop->fired()) throw SshConnectStopped();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    throw SshForwardError::ssh_error("failed to lookup address information: " + std::string(gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  int last = 0;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    int fd = -1;
    last = connect_one(*ai, deadline, stop, &fd);
    if (last == 0) return fd;
    if (last == -1) throw SshConnectTimeout();
  }
  throw SshForwardError::ssh_error(os_text(last), SshClientErrorKind::Other,
                                   std::error_code(last, std::system_category()));
}

}  // namespace tidewharf::forward
