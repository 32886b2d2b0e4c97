/*
 * Compares the whole health report for a healthy engine and for failures of its separate layers.
 * Each row launches the fake's engine with a real loopback listener, applies its setup, and runs
 * the check once.
 */
#include "core/wsl/health.hpp"

#include <gtest/gtest.h>

#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/lifecycle.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::wsl {
namespace {

using R = ipc::WslHealthReason;
using testing::run_async;

TEST(WslHealth, Verdicts) {
  struct Case {
    const char* name;
    // Runs after the launch. The socat row calls stop_engine to close the listener, then sets
    // engine_up again so that dockerd still answers.
    std::function<void(test::FakeDistro&)> setup;
    // In order: healthy, ping_ok, docker_info_ok, dockerd_running, reason.
    WslHealthReport expected;
  };
  const Case cases[] = {
      {"healthy", [](test::FakeDistro&) {}, {true, true, true, true, std::nullopt}},
      {"socat down, dockerd up", [](test::FakeDistro& d) { d.stop_engine(); d.engine_up = true; },
       {false, false, true, true, R::PingFailed}},
      {"dockerd gone, relay still listening", [](test::FakeDistro& d) { d.engine_answers = false; },
       {false, true, false, false, R::DockerInfoFailed}},
      {"empty docker info", [](test::FakeDistro& d) {
         d.replies[test::kDistroPrefix + "docker info --format {{.ServerVersion}}"] = {" \n"};
       }, {false, true, false, true, R::DockerInfoFailed}},
      {"no dockerd process", [](test::FakeDistro& d) {
         d.replies[test::kDistroPrefix + "pgrep -x dockerd"] = {"", "", false};
       }, {false, true, true, false, R::ProcessMissing}},
      {"vm stopped", [](test::FakeDistro& d) { d.distro_running = false; }, {false, false, false, false, R::VmStopped}},
      {"listing fails", [](test::FakeDistro& d) { d.replies["wsl -l -v"] = {.timeout = true}; },
       {false, false, false, false, R::Timeout}},
      {"docker info hangs", [](test::FakeDistro& d) {
         // The five seconds outlast the short test deadline. The check then returns before pgrep,
         // which is why dockerd_running is expected false although the process would be found.
         d.replies[test::kDistroPrefix + "docker info --format {{.ServerVersion}}"] = {.delay = std::chrono::seconds(5)};
       }, {false, true, false, false, R::Timeout}},
  };
  for (const auto& c : cases) {
    auto distro = std::make_shared<test::FakeDistro>();
    WslRuntime runtime({"/nonexistent", "", test::quick_wsl_timings()}, distro);
    const std::uint16_t port = free_loopback_port();
    // The fake looks only for the TCP-LISTEN part, so this one argument is enough to bring up the
    // engine and its listener.
    run_async(distro->spawn_detached("wsl", {"TCP-LISTEN:" + std::to_string(port)}));
    c.setup(*distro);
    EXPECT_EQ(run_async(check_wsl_daemon_health(runtime, port)), c.expected) << c.name;
    if (c.expected.reason == R::VmStopped) EXPECT_EQ(distro->count(test::kDistroPrefix), 0) << "nothing after the VM check";
  }
}

}  // namespace
}  // namespace tidewharf::core::wsl
