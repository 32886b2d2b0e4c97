// The engine code against the test distro: real containerd, dockerd, socat
// and nc in a namespace of their own, reached through the scripted wsl
// tool's distro mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/wsl/commands.hpp"
#include "core/wsl/distro_fixture_test_support.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/health.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/state_file.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::wsl {
namespace {

namespace asio = boost::asio;
using ::tidewharf::testing::run_async;
using R = ipc::WslHealthReason;

using WslDistro = test::WslDistroFixture;

// Two end-to-end tests drive start, health check, restart and stop against live processes. Each
// runs its sequence as one coroutine and keeps results in locals declared outside it, to be
// compared afterwards. The first covers a start, a repeated start and a stop; the second takes the
// engine apart layer by layer and reads the reason the health check gives.
TEST_F(WslDistro, StartRunsTheEngineAndAStopLeavesNothing) {
  const WslRuntime& runtime = *runtime_;
  ipc::WslEngineStatus status;
  std::uint16_t port = 0;
  run_async([&]() -> asio::awaitable<void> {
    port = co_await start_wsl_daemon(runtime);
    status = co_await detect_wsl_engine_status(runtime);
    // A second start on a healthy engine must hand back the first one's port and leave one
    // monitor, not two.
    EXPECT_EQ(co_await start_wsl_daemon(runtime), port);
    EXPECT_EQ(running_wsl_health_monitors(runtime), 1);
    co_await stop_wsl_daemon(runtime);
  }());
  EXPECT_TRUE(status.wsl_installed && status.distro_exists && status.distro_running);
  EXPECT_TRUE(status.dockerd_running);
  EXPECT_TRUE(status.socat_running);
  EXPECT_TRUE(status.docker_version && !status.docker_version->empty());
  EXPECT_TRUE(status.healthy) << static_cast<int>(status.health_reason.value_or(R::Timeout));
  EXPECT_EQ(status.port, port);
  EXPECT_EQ(launches(), 1) << "a healthy engine is not launched again";

  // The stop signals the engine's processes and goes on; they end in their own time.
  for (const char* name : {"dockerd", "containerd", "socat", "sleep"}) {
    bool gone = false;
    // Up to 300 polls, 100 ms apart, give each process about 30 seconds to end; the loop leaves at
    // the first poll that no longer finds it.
    for (int i = 0; i < 300 && !gone; ++i) {
      gone = !distro_->runs(name);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << name;
  }
  // A leftover file saying "running" would still offer its port to lookup_wsl2_endpoint.
  EXPECT_FALSE(read_wsl_state_file(data_.path()));
  EXPECT_EQ(running_wsl_health_monitors(runtime), 0);
}

TEST_F(WslDistro, HealthReasonsFollowWhatStopped) {
  const WslRuntime& runtime = *runtime_;
  std::vector<std::optional<R>> reasons;
  std::uint16_t port = 0;
  std::optional<std::uint16_t> after_restart;
  run_async([&]() -> asio::awaitable<void> {
    port = co_await start_wsl_daemon(runtime);
    distro_->kill_process("socat");
    reasons.push_back((co_await check_wsl_daemon_health(runtime, port)).reason);
    co_await restart_wsl_daemon(runtime);
    after_restart = (co_await wsl_daemon_snapshot(runtime)).port;
    // The old port is probed again on purpose: a healthy verdict proves that the relay listens
    // there after the restart.
    reasons.push_back((co_await check_wsl_daemon_health(runtime, port)).reason);
    distro_->kill_process("dockerd");
    reasons.push_back((co_await check_wsl_daemon_health(runtime, port)).reason);
    distro_->shut_down();
    // dockerd is already dead here, yet the expected reason is VmStopped, because the distro's
    // state is checked before anything else.
    reasons.push_back((co_await check_wsl_daemon_health(runtime, port)).reason);
    co_await stop_wsl_daemon(runtime);
  }());
  EXPECT_EQ(after_restart, port) << "a restart keeps the port";
  EXPECT_EQ(reasons, (std::vector<std::optional<R>>{R::PingFailed, std::nullopt, R::DockerInfoFailed, R::VmStopped}));
}

}  // namespace
}  // namespace tidewharf::core::wsl
