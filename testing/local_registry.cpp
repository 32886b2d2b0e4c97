#include "testing/local_registry.hpp"

#include "testing/loopback_listener.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"

namespace tidewharf::testing {

LocalRegistry::LocalRegistry(const TempDir& dir) : port_(unused_loopback_port()) {
  const auto config = dir / "registry.yml";
  std::ofstream(config) << "version: 0.1\nlog:\n  level: warn\nstorage:\n  filesystem:\n    rootdirectory: "
                        << (dir / "data").string() << "\nhttp:\n  addr: 127.0.0.1:" << port_ << "\n";
  pid_ = platform::spawn_detached(
      {.argv = {"docker-registry", "serve", config.string()}, .output_file = dir / "registry.log"});
  for (int i = 0; i < 1200 && !loopback_port_accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

LocalRegistry::~LocalRegistry() {
  platform::kill_process_tree(pid_);
  for (int i = 0; i < 200 && !platform::reap_child(pid_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool LocalRegistry::installed() { return ::access("/usr/bin/docker-registry", X_OK) == 0; }
bool LocalRegistry::ready() const { return loopback_port_accepts(port_); }
std::string LocalRegistry::host() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace tidewharf::testing
