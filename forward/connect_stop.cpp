#include "forward/connect_stop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace tidewharf::forward {

ConnectStop::ConnectStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

ConnectStop::~ConnectStop() { ::close(fd_); }

void ConnectStop::fire() {
  // Never read: the descriptor stays readable for every poll after.
  const std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

bool ConnectStop::fired() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int poll_unless_stopped(int fd, short events, int timeout_ms, const ConnectStop* stop) {
  if (stop == nullptr) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeout_ms);
  }
  pollfd p[2] = {{fd, events, 0}, {stop->fd(), POLLIN, 0}};
  const int n = ::poll(p, 2, timeout_ms);
  if (n > 0 && (p[1].revents & POLLIN) != 0) throw SshConnectStopped();
  return n;
}

}  // namespace tidewharf::forward
