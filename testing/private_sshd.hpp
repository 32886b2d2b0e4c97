#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/paths.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::testing {

// A second sshd beside the fixture's, for one test: the same user, keys and
// remote engine, on a port of its own with only the given host keys
// (file names in the fixture's folder, e.g. "host_rsa") and a log of its
// own, and any extra configuration lines. Stopped by pid when it goes out of scope.
class PrivateSshd {
 public:
  PrivateSshd(const TestSshd& base, const std::vector<std::string>& host_keys,
              const std::vector<std::string>& extra_config = {});
  ~PrivateSshd();
  PrivateSshd(const PrivateSshd&) = delete;
  PrivateSshd& operator=(const PrivateSshd&) = delete;

  std::uint16_t port() const { return port_; }
  std::string log_text() const;
  // Stops the server (SIGSTOP) until resume(): connections complete in its
  // listen queue, but nothing accepts them or answers, as a server slow to
  // accept would.
  void pause();
  void resume();

 private:
  TempDir dir_{"tw-sshd"};
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A loopback listener that accepts connections (through its backlog) and
// never says anything. Closed when it goes out of scope.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tidewharf::testing
