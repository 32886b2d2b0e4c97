/*
 * Runs the maintenance work of the desktop program one pass at a time, over temporary folders and
 * fakes in place of a real distro or forward. Each coroutine is handed to a RuntimeThread, and the
 * test then compares the state left behind and the exact log lines. The table tests build fresh
 * state for every case, so no case sees what another left. Time is injected where a limit is
 * tested exactly; only the test of the periodic loop measures the real clock.
 */
#include "gui/lifecycle/maintenance.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/state_file.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::lifecycle {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::CapturedLog;
using test_support::RuntimeThread;
using testing::TempDir;

// A record is adopted only when its state reads exactly "running": the port is taken over, the
// file stays and a health monitor starts. A readable record with any other state is deleted,
// "Running" included, since the comparison is case-sensitive. Text that is not JSON leaves the
// file alone and the daemon idle.
TEST(RecoverWslDaemon, AdoptsARunningRecordAndDropsAnyOther) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    bool file_stays;
    core::wsl::WslDaemonSnapshot expected;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false, {std::nullopt, core::wsl::WslDaemonState::Idle}, {}},
      {"running", R"({"port":2375,"state":"running","startedAt":"2026-01-01T00:00:00+00:00","restartCount":3})", true,
       {2375, core::wsl::WslDaemonState::Running},
       {"info|tidewharf_lib|Recovered WSL2 daemon on port 2375"}},
      {"stopped", R"({"port":2375,"state":"stopped"})", false, {std::nullopt, core::wsl::WslDaemonState::Idle}, {}},
      {"Running, capitalised", R"({"port":2375,"state":"Running"})", false,
       {std::nullopt, core::wsl::WslDaemonState::Idle}, {}},
      {"not JSON", "{port", true, {std::nullopt, core::wsl::WslDaemonState::Idle}, {}},
  };
  for (const Case& c : cases) {
    TempDir dir("tw-wsl-recover");
    // The stream is a temporary, closed and flushed at the end of this statement, so the whole
    // record is on disk before the recovery reads it.
    if (c.file) std::ofstream(core::wsl::wsl_state_file_path(dir.path())) << *c.file;
    auto distro = std::make_shared<core::wsl::test::FakeDistro>();
    const state::WslRuntime runtime({dir.path(), "", core::wsl::test::quick_wsl_timings()}, distro);
    RuntimeThread thread;
    CapturedLog log({"tidewharf_lib"});
    thread.run(recover_wsl_daemon_at_startup(runtime));
    const core::wsl::WslDaemonSnapshot seen = thread.run(core::wsl::wsl_daemon_snapshot(runtime));
    EXPECT_EQ(seen.port, c.expected.port) << c.name;
    EXPECT_EQ(seen.state, c.expected.state) << c.name;
    EXPECT_EQ(fs::exists(core::wsl::wsl_state_file_path(dir.path())), c.file_stays) << c.name;
    // An expected port stands for an adopted daemon, so the same column gives the number of
    // monitors: one with a port, none without.
    EXPECT_EQ(core::wsl::running_wsl_health_monitors(runtime), c.expected.port ? 1 : 0) << c.name;
    EXPECT_EQ(log.lines(), c.logged) << c.name;
    EXPECT_TRUE(distro->lines.empty()) << c.name << ": the engine is not contacted before it is adopted";
    // An adopted daemon leaves a monitor running, which has to end before the thread and the
    // folder of this case go.
    thread.run(core::wsl::stop_wsl_health_monitor(runtime));
  }
}

// Stands in for a forward that closes cleanly or, when built as not running, fails to close.
class FakeForward final : public state::ForwardClient {
 public:
  explicit FakeForward(bool running) : running_(running) {}
  asio::awaitable<void> close() override {
    // Counted before the throw, so a close that fails still shows as tried.
    ++closes;
    if (!running_) throw std::runtime_error("Forward is not running");
    co_return;
  }
  int closes = 0;

 private:
  bool running_;
};

// The limit is exclusive: 300000 ms unused keeps the client, 300500 ms closes it. A client that
// was never used counts as idle at once. The current connection's client stays whatever its age,
// and a close that fails still drops the entry, with a warning in place of the info line.
TEST(IdleForwardClients, OnlyThoseUnusedForMoreThanFiveMinutesCloseAndNeverTheCurrentOne) {
  struct Case {
    const char* name;
    bool current;  // the key is the current connection's
    std::optional<std::chrono::milliseconds> unused_for;  // none: never used
    bool running;
    bool closed;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"used exactly 300 s ago", false, 300000ms, true, false, {}},
      {"used 300.5 s ago", false, 300500ms, true, true,
       {"info|tidewharf_lib::state|Cleaned up idle forward client: tcp-remote"}},
      {"never used", false, std::nullopt, true, true,
       {"info|tidewharf_lib::state|Cleaned up idle forward client: tcp-remote"}},
      {"its forward is not running", false, 400000ms, false, true,
       {"warning|tidewharf_lib::state|Failed to close idle forward client tcp-remote: Forward is not running"}},
      {"the current connection, never used", true, std::nullopt, true, false, {}},
      {"the current connection, idle an hour", true, 3600000ms, true, false, {}},
  };
  for (const Case& c : cases) {
    state::AppState state = state::new_app_state();
    // The key is computed from the current connection's own client, so it matches what that
    // connection is filed under; a literal would not make the client the current one.
    const std::string key = c.current ? state::docker_client_key(state.current_connection->value.client) : "tcp-remote";
    // The test keeps its own reference, so the close count can be read after the pass has dropped
    // the entry from the map.
    auto forward = std::make_shared<FakeForward>(c.running);
    state.forward_clients->value[key] = forward;
    // The runtime context and the compose cache share the client's key and have to go together
    // with it; empty entries are enough to see that.
    state.runtime_contexts->value[key] = {};
    state.compose_toolchain_cache->value[key] = {};
    std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
    if (c.unused_for) {
      // touch() stamps the real time, and reading the stamp back makes it the base of the clock.
      // The age is then exact: with 300000 ms the pass sees 300 s to the tick, however long the
      // lines between take.
      state.docker_handles->touch(key);
      base = *state.docker_handles->last_used(key);
    }
    const std::chrono::milliseconds age = c.unused_for.value_or(0ms);
    const MonotonicClock clock = [base, age] { return base + age; };
    CapturedLog log({"tidewharf_lib::state"});
    RuntimeThread thread;
    thread.run(idle_forward_client_pass(state, clock));
    EXPECT_EQ(forward->closes, c.closed ? 1 : 0) << c.name;
    EXPECT_EQ(state.forward_clients->value.count(key), c.closed ? 0u : 1u) << c.name;
    EXPECT_EQ(state.runtime_contexts->value.count(key), c.closed ? 0u : 1u) << c.name;
    EXPECT_EQ(state.compose_toolchain_cache->value.count(key), c.closed ? 0u : 1u) << c.name;
    // The record of last use goes too, so a later client under the same key does not inherit an
    // old stamp.
    if (c.closed) EXPECT_FALSE(state.docker_handles->last_used(key)) << c.name;
    EXPECT_EQ(log.lines(), c.logged) << c.name;
  }
}

// With a period of 100 ms the first pass starts at 0 and ends at about 250. The ticks due at 100
// and 200 were missed, so the second and third passes run back to back at about 250. The fourth
// and fifth then fall on 300 and 400, on the original grid and not 100 ms after the previous pass.
TEST(RunEvery, TheFirstPassAtOnceAndMissedTicksCaughtUp) {
  RuntimeThread thread;
  std::vector<std::chrono::steady_clock::time_point> passes;
  const auto started = std::chrono::steady_clock::now();
  // The lambda object lives until run() returns, so its captures stay valid for as long as the
  // coroutine uses them.
  thread.run([&]() -> asio::awaitable<void> {
    asio::steady_timer stop(co_await asio::this_coro::executor);
    std::function<asio::awaitable<void>()> pass = [&]() -> asio::awaitable<void> {
      passes.push_back(std::chrono::steady_clock::now());
      // The first pass overruns two periods.
      if (passes.size() == 1) {
        asio::steady_timer slow(co_await asio::this_coro::executor, 250ms);
        co_await slow.async_wait(asio::use_awaitable);
      }
      // The exception has to travel out of run_every, which is how this test gets out of the
      // repeating loop.
      if (passes.size() == 5) throw std::runtime_error("enough");
    };
    try {
      co_await run_every(100ms, std::move(pass));
    } catch (const std::runtime_error&) {
      // The fifth pass ends the test's loop.
    }
  }());
  ASSERT_EQ(passes.size(), 5u);
  EXPECT_LT(passes[0] - started, 50ms);
  // The two ticks the first pass missed follow it at once.
  EXPECT_LT(passes[2] - passes[1], 50ms);
  // The later ones keep the period counted from the start.
  EXPECT_GE(passes[3] - started, 300ms);
  // The later passes have lower bounds only, so a slow machine that runs them late does not fail
  // the test.
  EXPECT_GE(passes[4] - started, 400ms);
}

// A fresh state has no tunnel manager in its slot, which the pass has to accept silently.
TEST(TunnelExitWatch, WithoutATunnelManagerAPassDoesNothing) {
  CapturedLog log({"tidewharf_lib"});
  RuntimeThread thread;
  const state::AppState state = state::new_app_state();
  thread.run(tunnel_exit_watch_pass(state));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tidewharf::gui::lifecycle
