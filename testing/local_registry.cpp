#include "testing/local_registry.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"

namespace tidewharf::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

LocalRegistry::LocalRegistry(const TempDir& dir) : port_(free_loopback_port()) {
  const auto config = dir / "registry.yml";
  std::ofstream(config) << "version: 0.1\nlog:\n  level: warn\nstorage:\n  filesystem:\n    rootdirectory: "
                        << (dir / "data").string() << "\nhttp:\n  addr: 127.0.0.1:" << port_ << "\n";
  pid_ = platform::spawn_detached(
      {.argv = {"docker-registry", "serve", config.string()}, .output_file = dir / "registry.log"});
  for (int i = 0; i < 1200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

LocalRegistry::~LocalRegistry() {
  platform::kill_process_tree(pid_);
  for (int i = 0; i < 200 && !platform::reap_child(pid_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool LocalRegistry::installed() { return ::access("/usr/bin/docker-registry", X_OK) == 0; }
bool LocalRegistry::ready() const { return accepts(port_); }
std::string LocalRegistry::host() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace tidewharf::testing
