#pragma once

// What the DNS tests share: UDP ports, and the probe and the DNS clients
// (dnspython, dig, kdig) that ask the responder.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::services::test_support {

// A UDP port on 127.0.0.1 held by this process until dropped.
class HeldUdpPort {
 public:
  explicit HeldUdpPort(std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot hold a UDP port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~HeldUdpPort() { release(); }
  HeldUdpPort(const HeldUdpPort&) = delete;
  HeldUdpPort& operator=(const HeldUdpPort&) = delete;
  std::uint16_t port() const { return port_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A UDP port nothing held when asked.
inline std::uint16_t unused_udp_port() { return HeldUdpPort().port(); }

// One reply per query (null: none within `wait` seconds), from testing/dns_probe.py.
inline std::vector<nlohmann::json> probe_dns(std::uint16_t port, const nlohmann::json& queries, double wait = 2.0) {
  const std::string script = (testing::source_dir() / "testing" / "dns_probe.py").string();
  std::string quoted = queries.dump();
  std::string escaped;
  for (char c : quoted) {
    if (c == '\'') {
      escaped += "'\\''";
    } else {
      escaped += c;
    }
  }
  const std::string out = local_domain_proxy::test_support::run_command(
      "/usr/bin/python3 " + script + " " + std::to_string(port) + " " + std::to_string(wait) + " '" + escaped + "'");
  std::vector<nlohmann::json> replies;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    replies.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return replies;
}

// The A answers of `name`, as `dig +short` prints them ("" for none).
inline std::string dig_short(std::uint16_t port, const std::string& name, const std::string& type = "A") {
  return local_domain_proxy::test_support::run_command("dig +short +tries=1 +time=2 @127.0.0.1 -p " +
                                                       std::to_string(port) + " " + name + " " + type);
}

// Whether one name resolves to 127.0.0.1 on the port.
inline bool answers(std::uint16_t port, const std::string& name) { return dig_short(port, name) == "127.0.0.1\n"; }

}  // namespace tidewharf::gui::services::test_support
