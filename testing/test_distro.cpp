#include "testing/test_distro.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tidewharf::testing {
namespace {

bool on_path(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command line inside the distro's namespaces; its exit status.
int in_distro(pid_t init, const std::string& command) {
  const std::string line = "nsenter -t " + std::to_string(init) + " -m -p -- " + command + " >/dev/null 2>&1";
  return std::system(line.c_str());
}

}  // namespace

std::unique_ptr<TestDistro> TestDistro::start(std::string* why) {
  const bool ci = std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true";
  auto unavailable = [&](const std::string& reason) -> std::unique_ptr<TestDistro> {
    if (ci) throw std::runtime_error("test distro unavailable: " + reason);
    if (why) *why = reason;
    return nullptr;
  };
  if (::geteuid() != 0) return unavailable("the test distro needs root (namespaces and mounts)");
  for (const char* program : {"unshare", "nsenter", "containerd", "dockerd", "docker", "socat", "nc", "iconv"}) {
    if (!on_path(program)) return unavailable(std::string(program) + " is not installed (scripts/setup installs it)");
  }
  std::unique_ptr<TestDistro> distro(new TestDistro());
  const auto script = source_dir() / "testing" / "wsl" / "start-distro.sh";
  const std::string line =
      script.string() + " " + distro->dir_.path().string() + " " + program_path("tidewharf-test-distro-init").string();
  if (std::system(line.c_str()) != 0) return unavailable("start-distro.sh failed (see its output)");
  distro->init_pid_ = static_cast<pid_t>(std::stol(read_file(distro->dir_ / "init.pid")));
  return distro;
}

TestDistro::~TestDistro() { shut_down(); }

void TestDistro::serve_through(const ScriptedWslTools& tools) const {
  std::ofstream(tools.dir() / "distro.pid") << init_pid_;
}

void TestDistro::shut_down() {
  if (init_pid_ <= 0) return;
  // The end of a PID namespace's first process ends every process in it.
  ::kill(init_pid_, SIGKILL);
  for (int i = 0; i < 200 && ::kill(init_pid_, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  init_pid_ = -1;
}

bool TestDistro::runs(const std::string& name) const { return in_distro(init_pid_, "pgrep -x " + name) == 0; }

void TestDistro::kill_process(const std::string& name) const { in_distro(init_pid_, "pkill -KILL -x " + name); }

}  // namespace tidewharf::testing
