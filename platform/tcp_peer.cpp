#include "platform/tcp_peer.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tidewharf::platform {
namespace {

struct Endpoint {
  int family = AF_UNSPEC;
  std::array<std::uint32_t, 4> addr{};  // network byte order, as sock_diag takes it
  std::uint16_t port = 0;               // network byte order
};

bool endpoint_of(const sockaddr_storage& ss, Endpoint& e) {
  if (ss.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
    e.family = AF_INET;
    std::memcpy(e.addr.data(), &in.sin_addr, 4);
    e.port = in.sin_port;
    return true;
  }
  if (ss.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
    e.family = AF_INET6;
    std::memcpy(e.addr.data(), &in6.sin6_addr, 16);
    e.port = in6.sin6_port;
    return true;
  }
  return false;
}

// RAII for the netlink socket.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Asks the kernel for the one TCP socket whose own address is `own` and
// whose remote address is `remote`. An exact lookup by the four-tuple costs
// the same however many sockets the host holds, where reading the whole
// /proc table took milliseconds on a busy host for every accepted
// connection.
std::optional<uid_t> lookup(const Endpoint& own, const Endpoint& remote) {
  const Fd sock{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (sock.fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(own.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = own.port;
  message.request.id.idiag_dport = remote.port;
  std::memcpy(message.request.id.idiag_src, own.addr.data(), sizeof message.request.id.idiag_src);
  std::memcpy(message.request.id.idiag_dst, remote.addr.data(), sizeof message.request.id.idiag_dst);
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char reply[8192];
  ssize_t n;
  do {
    n = ::recv(sock.fd, reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  // The answer is one message: the socket, or an error (ENOENT when no such
  // socket exists in this network namespace).
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (!NLMSG_OK(header, static_cast<unsigned>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  const auto* found = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  return static_cast<uid_t>(found->idiag_uid);
}

// The peer as an IPv4-mapped IPv6 address: the form a dual-stack client
// socket has when it reached an IPv4 listener.
Endpoint mapped_v6(const Endpoint& v4) {
  Endpoint e;
  e.family = AF_INET6;
  e.addr = {0, 0, htonl(0xffff), v4.addr[0]};
  e.port = v4.port;
  return e;
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(const sockaddr_storage& local, const sockaddr_storage& peer) {
  Endpoint l, p;
  if (!endpoint_of(local, l) || !endpoint_of(peer, p)) return std::nullopt;
  if (auto uid = lookup(p, l)) return uid;
  if (p.family == AF_INET) return lookup(mapped_v6(p), mapped_v6(l));
  return std::nullopt;
}

}  // namespace tidewharf::platform
