// The managed engine's tool runner and detection, measured beside plain
// process spawns: 500 runs of "wsl -l -q" through run_wsl_command against
// the same number of direct spawns of the scripted tool (target: at most
// 1.2x), and one detection of the running test distro against a shell
// script running the same command lines (target: at most 1.15x).

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/lib/spawn_collect.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/lifecycle.hpp"
#include "testing/async.hpp"
#include "testing/scripted_wsl_tools.hpp"
#include "testing/test_distro.hpp"

namespace {

using namespace tidewharf;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using bench::spawn_and_collect;

void runner_beside_spawns() {
  testing::ScriptedWslTools tools;
  tools.answer("wsl -l -q", {.out = "Ubuntu\r\ntidewharf-backend\r\n", .encoding = testing::ScriptedToolAnswer::Encoding::Utf16});
  const core::wsl::WslRuntime runtime({"/nonexistent", "", {}},
                                      std::make_shared<core::wsl::SystemWslCommandRunner>(tools.dir()));
  constexpr int kRuns = 500;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    testing::run_async([&]() -> boost::asio::awaitable<void> {
      for (int i = 0; i < kRuns; ++i) {
        auto run = core::wsl::run_wsl_command(runtime, "wsl", {"-l", "-q"}, std::chrono::seconds(10));
        co_await std::move(run);
      }
    }());
    const double ours = ms_since(start);
    start = Clock::now();
    const std::vector<std::string> argv{(tools.dir() / "wsl").string(), "-l", "-q"};
    for (int i = 0; i < kRuns; ++i) spawn_and_collect(argv);
    const double direct = ms_since(start);
    std::printf("runner: %d runs %.0f ms beside direct spawns %.0f ms: %.2fx (target <= 1.2x)\n", kRuns, ours, direct,
                ours / direct);
    std::fflush(stdout);
  }
}

void detection_beside_script() {
  std::string why;
  auto distro = testing::TestDistro::start(&why);
  if (!distro) {
    std::printf("detection: skipped (%s)\n", why.c_str());
    return;
  }
  testing::ScriptedWslTools tools;
  distro->serve_through(tools);
  testing::TempDir data;
  const core::wsl::WslRuntime runtime({data.path(), "", {}},
                                      std::make_shared<core::wsl::SystemWslCommandRunner>(tools.dir()));
  // One coroutine for the whole run: the engine's health monitor lives
  // until the stop at its end.
  testing::run_async([&]() -> boost::asio::awaitable<void> {
    const std::uint16_t port = co_await core::wsl::start_wsl_daemon(runtime);
    // The command lines one detection of a healthy engine runs, in order.
    const std::string w = (tools.dir() / "wsl").string();
    const std::string d = w + " -d tidewharf-backend -- ";
    const std::string script = w + " --status >/dev/null; " + (tools.dir() / "sc").string() +
                               " query vmcompute >/dev/null; " + w + " -l -q >/dev/null; " + w + " -l -v >/dev/null; " +
                               d + "pgrep -x dockerd >/dev/null; " + d + "pgrep -x socat >/dev/null; " + d +
                               "docker version --format '{{.Server.Version}}' >/dev/null; " + w + " -l -v >/dev/null; " +
                               "nc -z 127.0.0.1 " + std::to_string(port) + "; " + d +
                               "docker info --format '{{.ServerVersion}}' >/dev/null; " + d +
                               "pgrep -x dockerd >/dev/null";
    for (int round = 0; round < 3; ++round) {
      constexpr int kDetections = 5;
      auto start = Clock::now();
      for (int i = 0; i < kDetections; ++i) co_await core::wsl::detect_wsl_engine_status(runtime);
      const double ours = ms_since(start) / kDetections;
      start = Clock::now();
      for (int i = 0; i < kDetections; ++i) spawn_and_collect({"/bin/sh", "-c", script});
      const double shell = ms_since(start) / kDetections;
      std::printf("detection: %.0f ms beside the shell script %.0f ms: %.2fx (target <= 1.15x)\n", ours, shell,
                  ours / shell);
      std::fflush(stdout);
    }
    co_await core::wsl::stop_wsl_daemon(runtime);
  }());
}

}  // namespace

// "runner" or "detection" runs only that half.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only != "detection") runner_beside_spawns();
  if (only != "runner") detection_beside_script();
}
