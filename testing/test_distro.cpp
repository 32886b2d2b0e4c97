/*
 * Boots a namespace through a shell script and steers it by the host-side PID of its first
 * process. That PID travels through the file init.pid in the distro's folder: the script's run
 * leaves it there, and init_pid() reads it when first needed and caches it. A distro is either
 * booted at once by start() or later by the import script that imported_through() writes. Checks
 * and kills inside go through nsenter, and shutting down kills the first process.
 */
#include "testing/test_distro.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
  // Entering both the mount and the PID namespace makes pgrep and pkill see the distro's
  // processes, not the host's. The result is the wait status from system(), so compare it with
  // zero only.
  const std::string line = "nsenter -t " + std::to_string(init) + " -m -p -- " + command + " >/dev/null 2>&1";
  return std::system(line.c_str());
}

}  // namespace

namespace {

// Why this machine cannot run a test distro; empty when it can.
std::string distro_unavailable_reason() {
  if (::geteuid() != 0) return "the test distro needs root (namespaces and mounts)";
  // The first missing program is the one named in the reason.
  for (const char* program : {"unshare", "nsenter", "containerd", "dockerd", "docker", "socat", "nc", "iconv"}) {
    if (!on_path(program)) return std::string(program) + " is not installed (scripts/setup installs it)";
  }
  return {};
}

// Null with the reason (thrown under CI=true) when the machine cannot run one.
std::unique_ptr<TestDistro> unavailable_distro(const std::string& reason, std::string* why) {
  if (running_under_ci()) throw std::runtime_error("test distro unavailable: " + reason);
  if (why) *why = reason;
  return nullptr;
}

}  // namespace

std::string TestDistro::start_command() const {
  const auto script = source_dir() / "testing" / "wsl" / "start-distro.sh";
  return script.string() + " " + dir_.path().string() + " " + program_path("tidewharf-test-distro-init").string();
}

std::unique_ptr<TestDistro> TestDistro::start(std::string* why) {
  if (const auto reason = distro_unavailable_reason(); !reason.empty()) return unavailable_distro(reason, why);
  std::unique_ptr<TestDistro> distro(new TestDistro());
  if (std::system(distro->start_command().c_str()) != 0) {
    // Returning here destroys the distro, and its destructor still ends the namespace if the
    // script got as far as writing init.pid.
    return unavailable_distro("start-distro.sh failed (see its output)", why);
  }
  distro->init_pid_ = static_cast<pid_t>(std::stol(read_file(distro->dir_ / "init.pid")));
  return distro;
}

std::unique_ptr<TestDistro> TestDistro::imported_through(const ScriptedWslTools& tools, std::string* why) {
  if (const auto reason = distro_unavailable_reason(); !reason.empty()) return unavailable_distro(reason, why);
  std::unique_ptr<TestDistro> distro(new TestDistro());
  const auto importer = tools.dir() / "import-distro";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // becomes executable. Its `&&` keeps distro.pid from being written when the boot fails.
  std::ofstream(importer) << "#!/bin/sh\n"
                          << "# Boots the test distro, as WSL does with a distro it has just imported.\n"
                          << distro->start_command() << " && cp " << (distro->dir_ / "init.pid").string() << " "
                          << (tools.dir() / "distro.pid").string() << "\n";
  std::filesystem::permissions(importer, std::filesystem::perms::owner_all);
  return distro;
}

pid_t TestDistro::init_pid() const {
  // An imported distro is booted by another process, so its PID is looked up on each call until
  // the file appears.
  if (init_pid_ <= 0 && std::filesystem::exists(dir_ / "init.pid")) {
    init_pid_ = static_cast<pid_t>(std::stol(read_file(dir_ / "init.pid")));
  }
  return init_pid_;
}

TestDistro::~TestDistro() { shut_down(); }

void TestDistro::serve_through(const ScriptedWslTools& tools) const {
  std::ofstream(tools.dir() / "distro.pid") << init_pid();
}

void TestDistro::shut_down() {
  // This call also loads `init_pid_`, used directly below. It makes a second shutdown, such as the
  // destructor's after an explicit one, do nothing.
  if (init_pid() <= 0) return;
  // The end of a PID namespace's first process ends every process in it.
  ::kill(init_pid_, SIGKILL);
  // Signal 0 only probes whether the process exists. The wait ends after at most 200 × 25 ms = 5
  // s.
  for (int i = 0; i < 200 && ::kill(init_pid_, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Were the file left behind, init_pid() would read the dead PID again, and later signals could
  // hit a process that had reused the number.
  std::filesystem::remove(dir_ / "init.pid");
  init_pid_ = -1;
}

bool TestDistro::runs(const std::string& name) const { return in_distro(init_pid(), "pgrep -x " + name) == 0; }

void TestDistro::kill_process(const std::string& name) const { in_distro(init_pid(), "pkill -KILL -x " + name); }

}  // namespace tidewharf::testing
