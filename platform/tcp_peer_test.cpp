/*
 * Checks the kernel's owner lookup against real sockets of this process, so the expected uid is
 * simply getuid(). accept_from makes one connection and returns the address pair of its accepted
 * side, which the first test hands to loopback_peer_uid. The second test builds its pairs by hand,
 * so that no connection matches them.
 */
#include "platform/tcp_peer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include "testing/errno_error.hpp"
#include "testing/loopback_listener.hpp"

namespace tidewharf::platform {
namespace {

struct Accepted {
  sockaddr_storage local{}, peer{};
};

// Connects a client of the given family to the listener and reads the
// accepted side's two addresses, as the forward sees them.
Accepted accept_from(int listener, std::uint16_t port, int family, int& client) {
  client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) testing::fail_with_errno("socket");
  int rc;
  if (family == AF_INET) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
    rc = ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  if (rc != 0) testing::fail_with_errno("connect");
  // One thread can connect and then accept, because the kernel completes the handshake from the
  // listen backlog.
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) testing::fail_with_errno("accept");
  Accepted a;
  socklen_t len = sizeof a.local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a.local), &len);
  // getsockname overwrote len with the size it used, so the full capacity is set again.
  len = sizeof a.peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&a.peer), &len);
  ::close(fd);
  // The accepted end is closed by now, but the client's socket, whose owner is looked up, stays
  // open with the caller.
  return a;
}

TEST(LoopbackPeerUid, NamesTheOwnerOfAnIpv4OrDualStackClient) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4 client" : "IPv4-mapped IPv6 client");
    const testing::LoopbackListener listener = testing::listen_on_loopback();
    int client = -1;
    const Accepted a = accept_from(listener.fd, listener.port, family, client);
    EXPECT_EQ(loopback_peer_uid(a.local, a.peer), ::getuid());
    ::close(client);
    ::close(listener.fd);
  }
}

TEST(LoopbackPeerUid, NoneWhenNoSuchSocketExists) {
  const testing::LoopbackListener listener = testing::listen_on_loopback();
  sockaddr_storage local{}, peer{};
  auto& l = reinterpret_cast<sockaddr_in&>(local);
  auto& p = reinterpret_cast<sockaddr_in&>(peer);
  l.sin_family = p.sin_family = AF_INET;
  l.sin_addr.s_addr = p.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  l.sin_port = htons(listener.port);
  p.sin_port = htons(testing::unused_loopback_port());
  EXPECT_EQ(loopback_peer_uid(local, peer), std::nullopt);
  // An address family other than IPv4 or IPv6 gives none before the kernel is asked.
  sockaddr_storage unix_address{};
  unix_address.ss_family = AF_UNIX;
  EXPECT_EQ(loopback_peer_uid(unix_address, peer), std::nullopt);
  ::close(listener.fd);
}

}  // namespace
}  // namespace tidewharf::platform
