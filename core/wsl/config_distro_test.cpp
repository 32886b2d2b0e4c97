// The daemon configuration, the resource probe and the unregistration
// against the test distro's real dockerd, free, df and ps.
#include <gtest/gtest.h>

#include "core/error/core_api_error.hpp"
#include "core/wsl/config.hpp"
#include "core/wsl/distro_fixture_test_support.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/resources.hpp"
#include "core/wsl/state_file.hpp"
#include "core/wsl/unregister.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::wsl {
namespace {

namespace asio = boost::asio;
using ::tidewharf::testing::run_async;
using Outcome = ipc::WslApplyDaemonConfigOutcome;

class WslDistroConfig : public test::WslDistroFixture {
 protected:
  // Writes the previous file straight into the distro (or removes it), so the
  // apply under test is the only write.
  void put_previous(const std::optional<std::string>& text) {
    const std::string path = "/proc/" + std::to_string(distro_->init_pid()) + "/root/etc/docker/daemon.json";
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    if (text) std::ofstream(path, std::ios::binary) << *text;
  }
  // The previous file goes in once the engine runs: dockerd would not
  // start on one it refuses.
  ipc::WslApplyDaemonConfigResponse apply_on_started_engine(const std::optional<std::string>& previous,
                                                            const std::string& text, bool start = true) {
    put_previous(std::nullopt);
    return run_async([&]() -> asio::awaitable<ipc::WslApplyDaemonConfigResponse> {
      if (start) co_await start_wsl_daemon(*runtime_);
      put_previous(previous);
      auto response = co_await apply_wsl_daemon_config(*runtime_, text);
      co_await stop_wsl_daemon(*runtime_);
      co_return response;
    }());
  }
};

TEST_F(WslDistroConfig, AppliedChangeKeepsThePreviousFileAsBackup) {
  const auto r = apply_on_started_engine("{\"log-level\": \"info\"}", "{\"debug\":true}");
  EXPECT_EQ(r.outcome, Outcome::Applied);
  EXPECT_TRUE(r.status.healthy);
  EXPECT_EQ(r.dockerd_log_tail, std::nullopt);
  EXPECT_EQ(distro_file("/etc/docker/daemon.json"), "{\"debug\":true}") << "the bytes exactly as given";
  EXPECT_EQ(distro_file("/etc/docker/daemon.json.bak"), "{\"log-level\": \"info\"}");
}

TEST_F(WslDistroConfig, RefusedDirectiveIsRolledBack) {
  const auto r = apply_on_started_engine("{\"debug\":true}", "{\"no-such-directive\":1}");
  EXPECT_EQ(r.outcome, Outcome::RolledBack);
  ASSERT_TRUE(r.dockerd_log_tail);
  EXPECT_NE(r.dockerd_log_tail->find("no-such-directive"), std::string::npos) << *r.dockerd_log_tail;
  EXPECT_EQ(r.status.daemon_state, WslDaemonState::Running);
  EXPECT_TRUE(r.status.healthy);
  EXPECT_EQ(distro_file("/etc/docker/daemon.json"), "{\"debug\":true}");
  EXPECT_EQ(distro_file("/etc/docker/daemon.json.bak"), "{\"no-such-directive\":1}")
      << "the restore backs up the rejected text";
}

TEST_F(WslDistroConfig, RollbackWithoutPreviousFileRemovesIt) {
  const auto r = apply_on_started_engine(std::nullopt, "{\"no-such-directive\":1}");
  EXPECT_EQ(r.outcome, Outcome::RolledBack);
  EXPECT_EQ(distro_file("/etc/docker/daemon.json"), std::nullopt);
}

TEST_F(WslDistroConfig, StoppedEngineLeavesTheOriginalIntact) {
  const auto r = apply_on_started_engine("{\"debug\":false}", "{\"debug\":true}", false);
  EXPECT_EQ(r.outcome, Outcome::RollbackFailedOriginalIntact);
  EXPECT_EQ(r.dockerd_log_tail, "Docker daemon is not running");
  EXPECT_EQ(distro_file("/etc/docker/daemon.json"), "{\"debug\":false}");
}

TEST_F(WslDistroConfig, CorruptPreviousFileCannotComeBack) {
  const auto r = apply_on_started_engine("{broken", "{\"no-such-directive\":1}");
  EXPECT_EQ(r.outcome, Outcome::RollbackFailedOriginalLost);
}

TEST_F(WslDistroConfig, TextArrivesByteForByteAndNotJsonTouchesNothing) {
  const std::string text = "{\"a\": \"it's \\\"q\\\" $(touch /tmp/x) `id` \\n\u00e9\u4e2d\",\n \"b\": [1,\n2]}";
  std::string invalid;
  run_async([&]() -> asio::awaitable<void> {
    co_await write_wsl_daemon_config(*runtime_, text);
    const auto before = tools_.calls().size();
    try {
      (void)co_await apply_wsl_daemon_config(*runtime_, "{not json");
    } catch (const error::CoreApiError& e) {
      invalid = e.what();
    }
    EXPECT_EQ(tools_.calls().size(), before) << "nothing run for text that is not JSON";
  }());
  EXPECT_EQ(distro_file("/etc/docker/daemon.json"), text);
  EXPECT_TRUE(invalid.starts_with("invalid param: daemon config must be valid JSON: ")) << invalid;
}

TEST_F(WslDistroConfig, ResourcesFromTheDistrosTools) {
  ipc::WslResourceUsage usage;
  ipc::WslResourceUsage failing;
  run_async([&]() -> asio::awaitable<void> {
    usage = co_await probe_wsl_resource_usage(*runtime_);
    tools_.answer("wsl -d tidewharf-backend -- sh -c " + kResourceProbeScript, {"", "", 1});
    failing = co_await probe_wsl_resource_usage(*runtime_);
  }());
  EXPECT_GT(usage.memory_total_mb, 0u);
  EXPECT_GE(usage.memory_total_mb, usage.memory_used_mb);
  EXPECT_NE(usage.disk_total, "0");
  EXPECT_TRUE(usage.disk_usage_percent.ends_with("%")) << usage.disk_usage_percent;
  ASSERT_FALSE(usage.processes.empty());
  EXPECT_LE(usage.processes.size(), 15u);
  EXPECT_EQ(failing, (ipc::WslResourceUsage{0, 0, "0", "0", "0%", {}}));
}

TEST_F(WslDistroConfig, UnregisterStopsRemovesAndReportsRefusal) {
  const std::string line = "wsl --unregister tidewharf-backend";
  std::string refused;
  run_async([&]() -> asio::awaitable<void> {
    co_await start_wsl_daemon(*runtime_);
    tools_.answer(line, {"", "", 0});
    co_await unregister_wsl_engine(*runtime_);
    EXPECT_FALSE(read_wsl_state_file(data_.path()));
    co_await start_wsl_daemon(*runtime_);
    tools_.answer(line, {"out text", "There is no distribution with the supplied name.", 1,
                         ::tidewharf::testing::ScriptedToolAnswer::Encoding::Utf16});
    try {
      co_await unregister_wsl_engine(*runtime_);
    } catch (const error::CoreApiError& e) {
      refused = e.what();
    }
    EXPECT_EQ((co_await wsl_daemon_snapshot(*runtime_)).state, WslDaemonState::Idle) << "stopped all the same";
    EXPECT_FALSE(read_wsl_state_file(data_.path()));
  }());
  EXPECT_EQ(calls_containing(line), 2);
  EXPECT_EQ(refused, "wsl --unregister failed: There is no distribution with the supplied name. out text");
}

}  // namespace
}  // namespace tidewharf::core::wsl
