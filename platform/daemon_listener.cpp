#include "platform/daemon_listener.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tidewharf::platform {
namespace {

constexpr std::string_view kListen = "0A";
// 127.0.0.1 as /proc/net/tcp writes it (the bytes in host order, hex).
constexpr std::string_view kLoopback = "0100007F";

constexpr unsigned kTcpListenState = 10;

// The inode of the socket listening on 127.0.0.1:port, asked of the
// kernel's socket diagnostics for listening TCP sockets only; none outside
// when the kernel cannot be asked. Reading /proc/net/tcp makes the kernel
// walk every TCP socket of the host, which costs more than the call the
// check guards.
std::optional<std::optional<std::string>> diag_listener_inode(std::uint16_t port) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct DiagSocket {
    int fd;
    ~DiagSocket() { ::close(fd); }
  } owned{fd};
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1u << kTcpListenState;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buffer[16384];
  std::optional<std::string> found;
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(got);
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
      const auto* h = reinterpret_cast<const nlmsghdr*>(buffer + at);
      if (h->nlmsg_len < sizeof(nlmsghdr) || at + h->nlmsg_len > size) return std::nullopt;
      if (h->nlmsg_type == NLMSG_DONE) return found;
      if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(diag->id.idiag_sport) == port && diag->id.idiag_src[0] == htonl(INADDR_LOOPBACK)) {
        found = std::to_string(diag->idiag_inode);
      }
      at += NLMSG_ALIGN(h->nlmsg_len);
    }
  }
}

// The same from /proc/net/tcp.
std::optional<std::string> table_listener_inode(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column titles
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "%.8s:%04X", kLoopback.data(), static_cast<unsigned>(port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
      continue;
    }
    if (local == wanted && state == kListen) return inode;
  }
  return std::nullopt;
}

bool holds_socket(std::uint32_t pid, const std::string& inode) {
  const std::string wanted = "socket:[" + inode + "]";
  std::error_code ec;
  std::filesystem::directory_iterator fds(std::filesystem::path("/proc") / std::to_string(pid) / "fd", ec);
  if (ec) return false;
  for (const auto& fd : fds) {
    std::error_code link_ec;
    const auto target = std::filesystem::read_symlink(fd.path(), link_ec);
    if (!link_ec && target.native() == wanted) return true;
  }
  return false;
}

// The last listener found held by the process named for it. A socket keeps
// its inode for its whole life and a new listener gets a new one, so while
// the same process is named for the same socket, its open files need no
// second walk (the walk is most of a call's cost to the daemon).
struct VerifiedListener {
  std::uint32_t pid = 0;
  std::string inode;
};
std::mutex g_verified_mutex;
std::optional<VerifiedListener> g_verified;

bool verified_before(std::uint32_t pid, const std::string& inode) {
  std::lock_guard lock(g_verified_mutex);
  return g_verified && g_verified->pid == pid && g_verified->inode == inode;
}

void remember_verified(std::uint32_t pid, const std::string& inode) {
  std::lock_guard lock(g_verified_mutex);
  g_verified = VerifiedListener{pid, inode};
}

}  // namespace

std::optional<std::string> untrusted_loopback_listener(std::uint32_t pid, std::uint16_t port) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  std::optional<std::string> inode;
  if (auto asked = diag_listener_inode(port)) {
    inode = std::move(*asked);
  } else {
    inode = table_listener_inode(port);
  }
  if (!inode) return "nothing listens on " + where;
  if (pid != 0 && verified_before(pid, *inode)) return std::nullopt;
  if (pid == 0 || !holds_socket(pid, *inode)) {
    return "the listener on " + where + " is not the daemon process " + std::to_string(pid) +
           " named by the discovery file; the token was not sent";
  }
  remember_verified(pid, *inode);
  return std::nullopt;
}

}  // namespace tidewharf::platform
