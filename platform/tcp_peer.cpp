#include "platform/tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace tidewharf::platform {
namespace {

// An address as 16 bytes (IPv4 mapped into IPv6) and a port.
struct Endpoint {
  std::array<unsigned char, 16> addr{};
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

std::optional<Endpoint> endpoint_of(const sockaddr_storage& ss) {
  Endpoint e;
  if (ss.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
    e.addr[10] = e.addr[11] = 0xff;
    std::memcpy(&e.addr[12], &in.sin_addr, 4);
    e.port = ntohs(in.sin_port);
    return e;
  }
  if (ss.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
    std::memcpy(e.addr.data(), &in6.sin6_addr, 16);
    e.port = ntohs(in6.sin6_port);
    return e;
  }
  return std::nullopt;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6): the address is
// written as 32-bit words in the kernel's byte order.
std::optional<Endpoint> parse_proc_endpoint(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string hex = text.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  Endpoint e;
  std::array<unsigned char, 16> raw{};
  const std::size_t words = hex.size() / 8;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint32_t word = static_cast<std::uint32_t>(std::stoul(hex.substr(w * 8, 8), nullptr, 16));
    std::memcpy(&raw[w * 4], &word, 4);  // back to network order on this host
  }
  if (words == 1) {
    e.addr[10] = e.addr[11] = 0xff;
    std::memcpy(&e.addr[12], raw.data(), 4);
  } else {
    e.addr = raw;
  }
  e.port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
  return e;
}

std::optional<uid_t> find_in(const char* file, const Endpoint& own, const Endpoint& remote) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local_text, remote_text, state, queues, timer, retransmits;
    uid_t uid = 0;
    if (!(fields >> slot >> local_text >> remote_text >> state >> queues >> timer >> retransmits >> uid)) continue;
    const auto l = parse_proc_endpoint(local_text), r = parse_proc_endpoint(remote_text);
    if (l && r && *l == own && *r == remote) return uid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(const sockaddr_storage& local, const sockaddr_storage& peer) {
  const auto l = endpoint_of(local), p = endpoint_of(peer);
  if (!l || !p) return std::nullopt;
  if (auto uid = find_in("/proc/net/tcp", *p, *l)) return uid;
  return find_in("/proc/net/tcp6", *p, *l);
}

}  // namespace tidewharf::platform
