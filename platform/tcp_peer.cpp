#include "platform/tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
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

// The endpoint as /proc/net/tcp (IPv4, "0100007F:1F90") or tcp6 (32 hex
// digits) writes it: 32-bit words in the kernel's byte order, upper case.
std::optional<std::string> proc_text(const Endpoint& e, bool v6) {
  static constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  const bool mapped = std::equal(kMapped.begin(), kMapped.end(), e.addr.begin());
  if (!v6 && !mapped) return std::nullopt;
  std::string out;
  char buf[16];
  for (std::size_t w = v6 ? 0 : 3; w < 4; ++w) {
    std::uint32_t word = 0;
    std::memcpy(&word, &e.addr[w * 4], 4);
    std::snprintf(buf, sizeof buf, "%08X", word);
    out += buf;
  }
  std::snprintf(buf, sizeof buf, ":%04X", e.port);
  return out + buf;
}

// Finds the line of the socket by its two addresses with one text search
// (the tables hold thousands of lines on a busy host) and reads its uid.
std::optional<uid_t> find_in(const char* file, const Endpoint& own, const Endpoint& remote, bool v6) {
  const auto own_text = proc_text(own, v6), remote_text = proc_text(remote, v6);
  if (!own_text || !remote_text) return std::nullopt;
  std::ifstream in(file);
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string needle = " " + *own_text + " " + *remote_text + " ";
  const auto at = table.find(needle);
  if (at == std::string::npos) return std::nullopt;
  const auto line_end = table.find('\n', at);
  std::istringstream rest(table.substr(at + needle.size(), line_end - at - needle.size()));
  std::string state, queues, timer, retransmits;
  uid_t uid = 0;
  if (!(rest >> state >> queues >> timer >> retransmits >> uid)) return std::nullopt;
  return uid;
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(const sockaddr_storage& local, const sockaddr_storage& peer) {
  const auto l = endpoint_of(local), p = endpoint_of(peer);
  if (!l || !p) return std::nullopt;
  if (auto uid = find_in("/proc/net/tcp", *p, *l, false)) return uid;
  return find_in("/proc/net/tcp6", *p, *l, true);
}

}  // namespace tidewharf::platform
