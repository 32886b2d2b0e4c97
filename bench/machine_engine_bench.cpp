// The machine-engine status refresh and socket test, measured beside a
// shell doing the same work: 50 refreshes of a running Colima VM over the
// scripted stand-in (version, status, then the engine's ping on its socket)
// against a shell running the same two tool lines and curl's ping
// (target: at most 1.2x), and 200 socket tests against as many of curl's
// pings (target: at most 1.2x).
// Usage: machine_engine_bench ENGINE_SOCKET

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/lib/spawn_collect.hpp"
#include "core/managed_engine/manager.hpp"
#include "core/managed_engine/runner.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_machine_tools.hpp"

namespace {

using namespace tidewharf;
using namespace tidewharf::core::managed_engine;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The single quotes keep a path with spaces as one shell word, so the path itself must hold no
// single quote. The reply is thrown away because only the time matters.
std::string curl_ping(const std::string& socket) {
  return "curl -s --unix-socket '" + socket + "' http://localhost/_ping >/dev/null";
}

// Both sides call the same scripted colima and ping the same real socket, so the ratio shows what
// the manager adds to the work itself.
void refresh_beside_shell(const std::string& socket) {
  testing::ScriptedMachineTools tools;
  tools.answer("colima version", {.out = "colima version v0.8.1\ngit commit: 2f4f2c1\n"});
  // The status answer carries the real socket's path, which leads the refresh to the live engine.
  // The path is pasted into the JSON unescaped, so it must hold no quote or backslash.
  tools.answer("colima status --json default",
               {.out = R"({"docker_socket":"unix://)" + socket + R"(","cpu":2,"memory":2147483648,"disk":1})"});
  testing::TempDir home("tw-machine-bench");
  auto manager = std::make_shared<ManagedEngineManager>(
      ManagedEngine::Colima, home.path(), std::make_shared<SystemCliRunner>(fixed_tool_folders({tools.dir()}, {})),
      std::make_shared<SystemSocketProbe>());
  const std::string colima = (tools.dir() / "colima").string();
  // Joined with semicolons, so every step runs whatever the one before it returned.
  const std::string script = colima + " version >/dev/null; " + colima + " status --json default >/dev/null; " +
                             curl_ping(socket);
  constexpr int kRefreshes = 50;
  // Each round prints its own line and nothing is averaged across rounds, which leaves the spread
  // visible.
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    ManagedEngineState state = ManagedEngineState::Idle;
    // All 50 refreshes share one run_async, which spreads its set-up cost over them. The closure
    // is a temporary that lives to the end of this statement, and the coroutine uses its captures
    // until it finishes.
    testing::run_async([&]() -> boost::asio::awaitable<void> {
      for (int i = 0; i < kRefreshes; ++i) state = (co_await refresh_managed_engine_status(*manager)).state;
    }());
    // Mean per refresh: 600 ms for 50 gives 12.0 ms.
    const double ours = ms_since(start) / kRefreshes;
    start = Clock::now();
    for (int i = 0; i < kRefreshes; ++i) bench::spawn_and_collect({"/bin/sh", "-c", script});
    const double shell = ms_since(start) / kRefreshes;
    // Only the last refresh's state is kept, so the label speaks for that one alone. A round
    // marked "NOT running" should not be compared with the target.
    std::printf("refresh (%s): %.1f ms beside the shell's %.1f ms: %.2fx (target <= 1.2x)\n",
                state == ManagedEngineState::Running ? "running" : "NOT running", ours, shell, ours / shell);
    std::fflush(stdout);
  }
}

void socket_test_beside_curl(const std::string& socket) {
  constexpr int kTests = 200;
  // Started directly without a shell, so the path needs no quotes here, and curl's reply is read
  // through the pipe by spawn_and_collect.
  const std::vector<std::string> curl = {"/usr/bin/curl", "-s", "--unix-socket", socket, "http://localhost/_ping"};
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    int live = 0;
    testing::run_async([&]() -> boost::asio::awaitable<void> {
      // One test at a time, as with the curl runs below, so neither side gains from overlap. With
      // a live engine the count should reach 200 of 200, and a lower one means that some tests
      // found no live socket.
      for (int i = 0; i < kTests; ++i) live += (co_await socket_is_live(socket)) ? 1 : 0;
    }());
    const double ours = ms_since(start) / kTests;
    start = Clock::now();
    for (int i = 0; i < kTests; ++i) bench::spawn_and_collect(curl);
    const double direct = ms_since(start) / kTests;
    std::printf("socket test (%d/%d live): %.2f ms beside curl's ping %.2f ms: %.2fx (target <= 1.2x)\n", live,
                kTests, ours, direct, ours / direct);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: machine_engine_bench ENGINE_SOCKET\n");
    return 2;
  }
  refresh_beside_shell(argv[1]);
  socket_test_beside_curl(argv[1]);
  return 0;
}
