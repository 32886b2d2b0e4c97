/*
 * Connects a stream socket to a Unix socket path; one function reports failure through errno, the
 * other turns that into an exception.
 */
#include "testing/unix_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tidewharf::testing {

int try_connect_unix(const std::string& path) {
  sockaddr_un addr{};
  // The end mark needs a byte too: with Linux's 108-byte field, 107 bytes fit and 108 are refused.
  if (path.size() >= sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Close-on-exec keeps the socket out of programs the tests start.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // close() may change errno, so connect's error is saved and put back for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int connect_unix(const std::string& path) {
  const int fd = try_connect_unix(path);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot connect to " + path);
  return fd;
}

}  // namespace tidewharf::testing
