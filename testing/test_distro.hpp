#pragma once

// The test distro: a PID and mount namespace (testing/wsl/start-distro.sh)
// in which the managed engine's real programs run as they would in the
// program's WSL distro (containerd, dockerd, socat, nc), reached through the
// scripted wsl tool's distro mode. Root only.

#include <sys/types.h>

#include <memory>
#include <string>

#include "testing/paths.hpp"
#include "testing/scripted_wsl_tools.hpp"

namespace tidewharf::testing {

class TestDistro {
 public:
  // Null, with the reason, when this machine cannot run one (not root, a
  // program missing); under CI=true that is a failure instead (throws).
  static std::unique_ptr<TestDistro> start(std::string* why);
  // Not started yet: the tools' "--import" of the distro starts it (and
  // points their distro mode at it).
  static std::unique_ptr<TestDistro> imported_through(const ScriptedWslTools& tools, std::string* why);
  ~TestDistro();
  TestDistro(const TestDistro&) = delete;
  TestDistro& operator=(const TestDistro&) = delete;

  // The namespace's PID 1 as the host sees it; -1 before it is started.
  pid_t init_pid() const;
  // Points the tools' distro mode at this distro.
  void serve_through(const ScriptedWslTools& tools) const;
  // Ends the namespace and everything in it, as a shut-down distro.
  void shut_down();
  // Whether a process of that exact name runs inside.
  bool runs(const std::string& name) const;
  // Kills the processes of that exact name inside.
  void kill_process(const std::string& name) const;

 private:
  TestDistro() = default;
  std::string start_command() const;

  TempDir dir_{"tw-distro"};
  mutable pid_t init_pid_ = -1;
};

}  // namespace tidewharf::testing
