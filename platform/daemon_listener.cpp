#include "platform/daemon_listener.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace tidewharf::platform {
namespace {

constexpr std::string_view kListen = "0A";
// 127.0.0.1 as /proc/net/tcp writes it (the bytes in host order, hex).
constexpr std::string_view kLoopback = "0100007F";

// The inode of the socket listening on 127.0.0.1:port.
std::optional<std::string> listener_inode(std::uint16_t port) {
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

}  // namespace

std::optional<std::string> untrusted_loopback_listener(std::uint32_t pid, std::uint16_t port) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  const auto inode = listener_inode(port);
  if (!inode) return "nothing listens on " + where;
  if (pid == 0 || !holds_socket(pid, *inode)) {
    return "the listener on " + where + " is not the daemon process " + std::to_string(pid) +
           " named by the discovery file; the token was not sent";
  }
  return std::nullopt;
}

}  // namespace tidewharf::platform
