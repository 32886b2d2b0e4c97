#include "core/wsl/lifecycle.hpp"

#include <gtest/gtest.h>

#include "core/async/join_all.hpp"
#include "core/error/core_api_error.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/state_file.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::wsl {
namespace {

namespace asio = boost::asio;
using testing::run_async;

struct LifecycleFixture {
  testing::TempDir data;
  std::shared_ptr<test::FakeDistro> distro = std::make_shared<test::FakeDistro>();
  WslRuntime runtime{{data.path(), "", test::quick_wsl_timings()}, distro};

  // Runs the operation, then ends the monitor it may have started, so the
  // private io_context can finish.
  template <class T>
  T run(asio::awaitable<T> operation) {
    return run_async([&]() -> asio::awaitable<T> {
      auto result = co_await std::move(operation);
      co_await stop_wsl_health_monitor(runtime);
      co_return result;
    }());
  }
  void run(asio::awaitable<void> operation) {
    run_async([&]() -> asio::awaitable<void> {
      co_await std::move(operation);
      co_await stop_wsl_health_monitor(runtime);
    }());
  }
  WslDaemonSnapshot snapshot() { return run_async(wsl_daemon_snapshot(runtime)); }
  std::string error_of(asio::awaitable<void> operation) {
    try {
      run(std::move(operation));
    } catch (const error::CoreApiError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST(WslLifecycle, StartWritesStateAndAHealthyEngineIsNotStartedAgain) {
  LifecycleFixture f;
  const auto port = f.run(start_wsl_daemon(f.runtime));
  EXPECT_EQ(f.snapshot().port, port);
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Running);
  const auto file = read_wsl_state_file(f.data.path());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->port, port);
  EXPECT_EQ(file->state, "running");
  EXPECT_EQ(file->restart_count, 0u);
  EXPECT_EQ(f.distro->launches, 1);
  EXPECT_NE(f.distro->last_spawn().find(wsl_engine_launch_script(port)), std::string::npos);

  std::filesystem::remove(wsl_state_file_path(f.data.path()));
  EXPECT_EQ(f.run(start_wsl_daemon(f.runtime)), port);
  EXPECT_EQ(f.distro->launches, 1);
  EXPECT_FALSE(read_wsl_state_file(f.data.path())) << "a healthy engine's start touches nothing";
}

TEST(WslLifecycle, UnhealthyRunningEngineIsStartedAgainOnANewPort) {
  LifecycleFixture f;
  const auto first = f.run(start_wsl_daemon(f.runtime));
  f.distro->stop_engine();
  const auto second = f.run(start_wsl_daemon(f.runtime));
  EXPECT_EQ(f.distro->launches, 2);
  EXPECT_EQ(f.snapshot().port, second);
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Running);
  (void)first;
}

TEST(WslLifecycle, ConcurrentStartsLaunchOnce) {
  LifecycleFixture f;
  f.distro->launch_delay = std::chrono::milliseconds(50);
  const auto ports = f.run([&]() -> asio::awaitable<std::vector<std::uint16_t>> {
    std::vector<asio::awaitable<std::uint16_t>> starts;
    for (int i = 0; i < 5; ++i) starts.push_back(start_wsl_daemon(f.runtime));
    std::vector<std::uint16_t> out;
    for (auto& outcome : co_await core::async::join_all(std::move(starts))) out.push_back(outcome.get());
    co_return out;
  }());
  EXPECT_EQ(f.distro->launches, 1);
  for (const auto p : ports) EXPECT_EQ(p, ports.front());
}

TEST(WslLifecycle, FailedStartLeavesStartingAndRefusesAStop) {
  LifecycleFixture f;
  f.distro->launch_brings_socket = false;
  EXPECT_EQ(f.error_of([&]() -> asio::awaitable<void> { co_await start_wsl_daemon(f.runtime); }()),
            "timed out waiting for docker.sock");
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Starting);
  EXPECT_FALSE(read_wsl_state_file(f.data.path()));
  EXPECT_EQ(f.error_of(stop_wsl_daemon(f.runtime)), "invalid WSL daemon state transition: Starting -> Stopping");
  EXPECT_EQ(f.distro->count(test::kDistroPrefix + "sh -c [ -S"), 60);

  f.distro->launch_brings_socket = true;
  f.distro->relay_refuses = true;
  EXPECT_EQ(f.error_of([&]() -> asio::awaitable<void> { co_await start_wsl_daemon(f.runtime); }()),
            "timed out waiting for socat");
  f.distro->relay_refuses = false;
  f.run(start_wsl_daemon(f.runtime));  // starting -> starting is allowed
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Running);
}

TEST(WslLifecycle, StopClearsEverythingAndIsRefusedNothingWhenIdle) {
  LifecycleFixture f;
  f.run(stop_wsl_daemon(f.runtime));
  EXPECT_EQ(f.distro->lines.size(), 0u) << "an idle stop runs nothing";
  f.run(start_wsl_daemon(f.runtime));
  f.run(stop_wsl_daemon(f.runtime));
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Idle);
  EXPECT_EQ(f.snapshot().port, std::nullopt);
  EXPECT_FALSE(read_wsl_state_file(f.data.path()));
  EXPECT_EQ(running_wsl_health_monitors(f.runtime), 0);
  EXPECT_FALSE(f.distro->engine_up);
}

TEST(WslLifecycle, StartDuringAStopIsRefused) {
  LifecycleFixture f;
  f.run(start_wsl_daemon(f.runtime));
  f.distro->stop_engine();
  f.distro->replies[test::kDistroPrefix + "rm -f /var/run/docker.sock /var/run/docker.pid "
                                          "/run/containerd/containerd.sock /var/log/dockerd.log "
                                          "/var/log/containerd.log /var/log/socat.log"] = {.timeout = true};
  EXPECT_TRUE(f.error_of(stop_wsl_daemon(f.runtime)).starts_with("command timed out after 10s"));
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Stopping);
  EXPECT_TRUE(read_wsl_state_file(f.data.path())) << "a failed stop keeps the file";
  EXPECT_EQ(f.error_of([&]() -> asio::awaitable<void> { co_await start_wsl_daemon(f.runtime); }()),
            "invalid WSL daemon state transition: Stopping -> Starting");
}

TEST(WslLifecycle, RestartKeepsThePort) {
  LifecycleFixture f;
  EXPECT_EQ(f.error_of(restart_wsl_daemon(f.runtime)), "Docker daemon is not running");
  EXPECT_EQ(f.distro->lines.size(), 0u);
  const auto port = f.run(start_wsl_daemon(f.runtime));
  f.run(restart_wsl_daemon(f.runtime));
  EXPECT_EQ(f.distro->launches, 2);
  EXPECT_EQ(f.snapshot().port, port);
  EXPECT_NE(f.distro->last_spawn().find("TCP-LISTEN:" + std::to_string(port) + ","), std::string::npos);
}

}  // namespace
}  // namespace tidewharf::core::wsl

namespace tidewharf::core::wsl {
namespace {

TEST(WslLifecycle, RecoveryAdoptsARunningEngineAndDropsAnyOtherRecord) {
  LifecycleFixture f;
  EXPECT_EQ(run_async(recover_wsl_engine(f.runtime)), std::nullopt);  // no file: nothing
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Idle);

  write_wsl_state_file(f.data.path(), 40123, "stopped", 0);
  EXPECT_EQ(run_async(recover_wsl_engine(f.runtime)), std::nullopt);
  EXPECT_FALSE(read_wsl_state_file(f.data.path()));
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Idle);

  write_wsl_state_file(f.data.path(), 40123, "running", 0);
  run_async([&]() -> asio::awaitable<void> {
    const std::optional<std::uint16_t> adopted = co_await recover_wsl_engine(f.runtime);
    EXPECT_EQ(adopted, std::optional<std::uint16_t>(40123));
    EXPECT_EQ(running_wsl_health_monitors(f.runtime), 1);
    co_await stop_wsl_health_monitor(f.runtime);
  }());
  EXPECT_EQ(f.snapshot().port, 40123);
  EXPECT_EQ(f.snapshot().state, WslDaemonState::Running);
  EXPECT_TRUE(f.distro->lines.empty()) << "adoption runs nothing";
}

}  // namespace
}  // namespace tidewharf::core::wsl
