#include "platform/daemon_listener.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace tidewharf::platform {
namespace {

// A TCP listener on 127.0.0.1 (port 0: a free one).
int listen_loopback(std::uint16_t port = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

// A child process that holds its own listener on the port until killed.
pid_t child_listening(std::uint16_t port) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = listen_loopback(port);
    const char status = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &status, 1);
    ::pause();
    ::_exit(0);
  }
  char status = 'n';
  (void)!::read(ready[0], &status, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return status == 'y' ? child : -1;
}

TEST(LoopbackListenerCheck, OnlyTheProcessHoldingTheSocketPassesEvenAfterAnEarlierPass) {
  const int mine = listen_loopback();
  ASSERT_GE(mine, 0);
  const std::uint16_t port = port_of(mine);
  const auto self = static_cast<std::uint32_t>(::getpid());
  EXPECT_EQ(untrusted_loopback_listener(self, port), std::nullopt);
  EXPECT_EQ(untrusted_loopback_listener(self, port), std::nullopt);  // again, remembered
  const std::string refused = "the listener on 127.0.0.1:" + std::to_string(port) +
                              " is not the daemon process 1 named by the discovery file; the token was not sent";
  EXPECT_EQ(untrusted_loopback_listener(1, port), refused);
  ::close(mine);
  EXPECT_EQ(untrusted_loopback_listener(self, port), "nothing listens on 127.0.0.1:" + std::to_string(port));

  // Another process's listener on the same port: a new socket, so what was
  // remembered for this process's old one does not carry over.
  const pid_t child = child_listening(port);
  ASSERT_GT(child, 0);
  EXPECT_EQ(untrusted_loopback_listener(self, port),
            "the listener on 127.0.0.1:" + std::to_string(port) + " is not the daemon process " +
                std::to_string(self) + " named by the discovery file; the token was not sent");
  EXPECT_EQ(untrusted_loopback_listener(static_cast<std::uint32_t>(child), port), std::nullopt);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child's pid remembered, its socket gone: a listener of this
  // process on the port is not the child's.
  const int again = listen_loopback(port);
  ASSERT_GE(again, 0);
  EXPECT_NE(untrusted_loopback_listener(static_cast<std::uint32_t>(child), port), std::nullopt);
  EXPECT_EQ(untrusted_loopback_listener(self, port), std::nullopt);
  ::close(again);
}

}  // namespace
}  // namespace tidewharf::platform
