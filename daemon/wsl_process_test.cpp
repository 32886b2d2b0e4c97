// The daemon process with the managed WSL2 engine in the test distro: the
// tools folder from the environment, the engine started on demand for a
// WSL2 local engine, adopted by a daemon started after one was killed.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>

#include "core/wsl/state_file.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_wsl_tools.hpp"
#include "testing/test_distro.hpp"

namespace tidewharf::daemon {
namespace {

using nlohmann::json;
using test_support::eventually;

// A daemon on the folder with the tools; its port and token once it serves.
struct WslDaemonProcess {
  WslDaemonProcess(const std::filesystem::path& dir, const std::filesystem::path& tools)
      : daemon(dir, {{"TIDEWHARF_WSL_TOOLS_DIR", tools.string()}, {"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "600000"}},
               dir / "stderr") {
    std::optional<json> discovery;
    std::filesystem::remove(dir / "daemon-ipc.json");
    EXPECT_TRUE(eventually([&] {
      discovery = test_support::read_discovery(dir);
      return discovery && (*discovery)["pid"] == daemon.pid();
    })) << daemon.stderr_text();
    port = (*discovery)["port"].get<std::uint16_t>();
    token = (*discovery)["token"].get<std::string>();
  }
  test_support::Reply call(const std::string& target, const std::string& body = "{}") {
    return test_support::exchange(port, boost::beast::http::verb::post, target,
                                  {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, body);
  }
  test_support::Daemon daemon;
  std::uint16_t port = 0;
  std::string token;
};

TEST(WslDaemonProcess, StartsAdoptsAndStopsTheEngineInTheDistro) {
  std::string why;
  auto distro = ::tidewharf::testing::TestDistro::start(&why);
  if (!distro) GTEST_SKIP() << why;
  ::tidewharf::testing::ScriptedWslTools tools;
  distro->serve_through(tools);
  ::tidewharf::testing::TempDir dir("tw-wsl-daemon");
  std::ofstream(dir / "persist.json") << json{{"persist", {{"localConnectionType", "wsl2"}}}}.dump();
  std::uint16_t port = 0;
  {
    WslDaemonProcess first(dir.path(), tools.dir());
    const auto listed = first.call("/v1/container/list");
    ASSERT_EQ(listed.status, 200u) << listed.body << first.daemon.stderr_text();
    EXPECT_TRUE(json::parse(listed.body).is_array());
    EXPECT_TRUE(distro->runs("dockerd"));
    const auto state = core::wsl::read_wsl_state_file(dir.path());
    ASSERT_TRUE(state);
    port = state->port;
    ::kill(first.daemon.pid(), SIGKILL);
    first.daemon.wait_exit();
  }
  WslDaemonProcess second(dir.path(), tools.dir());
  const auto status = json::parse(second.call("/v1/wsl/status").body);
  EXPECT_EQ(status["daemonState"], "running") << status.dump();
  EXPECT_EQ(status["port"], port) << "the recorded engine is adopted";
  EXPECT_EQ(status["healthy"], true);

  EXPECT_EQ(second.call("/v1/wsl/stop").body, "null");
  // The stop signals the engine and goes on; it ends in its own time.
  EXPECT_TRUE(eventually([&] { return !distro->runs("dockerd"); }));
  EXPECT_FALSE(core::wsl::read_wsl_state_file(dir.path()));
  EXPECT_EQ(second.call("/v1/container/list").status, 200u) << "the next call starts it again";
  EXPECT_TRUE(distro->runs("dockerd"));
  EXPECT_EQ(second.call("/v1/wsl/stop").status, 200u);
  second.daemon.signal(SIGTERM);
  EXPECT_EQ(second.daemon.wait_exit(), 0) << second.daemon.stderr_text();

  core::wsl::write_wsl_state_file(dir.path(), 40999, "stopped", 0);
  WslDaemonProcess third(dir.path(), tools.dir());
  EXPECT_TRUE(eventually([&] { return !core::wsl::read_wsl_state_file(dir.path()); })) << "a stopped record is removed";
  third.daemon.signal(SIGTERM);
  third.daemon.wait_exit();
}

TEST(WslDaemonProcess, ConfigResourcesAndUnregisterThroughTheDaemon) {
  std::string why;
  auto distro = ::tidewharf::testing::TestDistro::start(&why);
  if (!distro) GTEST_SKIP() << why;
  ::tidewharf::testing::ScriptedWslTools tools;
  distro->serve_through(tools);
  ::tidewharf::testing::TempDir dir("tw-wsl-daemon-config");
  WslDaemonProcess daemon(dir.path(), tools.dir());

  const auto runs_before = tools.calls().size();
  const auto invalid = daemon.call("/v1/wsl/config:apply", R"({"params":{"config":"{not json"},"confirm":true})");
  EXPECT_EQ(invalid.status, 400u);
  EXPECT_NE(invalid.body.find("bad request: invalid daemon config JSON: "), std::string::npos) << invalid.body;
  EXPECT_EQ(tools.calls().size(), runs_before) << "nothing runs for text that is not JSON";

  ASSERT_EQ(daemon.call("/v1/wsl/start").status, 200u) << daemon.daemon.stderr_text();
  const auto applied = daemon.call("/v1/wsl/config:apply", R"({"params":{"config":"{\"debug\":true}"},"confirm":true})");
  ASSERT_EQ(applied.status, 200u) << applied.body << daemon.daemon.stderr_text();
  const auto response = json::parse(applied.body);
  EXPECT_EQ(response["outcome"], "applied") << applied.body;
  EXPECT_EQ(response["dockerdLogTail"], nullptr);
  EXPECT_EQ(json::parse(daemon.call("/v1/wsl/config").body),
            (json{{"config", {{"debug", true}}}, {"raw", "{\"debug\":true}"}, {"corrupt", false}}));

  const auto usage = json::parse(daemon.call("/v1/wsl/resources").body);
  EXPECT_GT(usage["memoryTotalMb"].get<std::uint64_t>(), 0u) << usage.dump();
  EXPECT_FALSE(usage["processes"].empty());

  tools.answer("wsl --unregister tidewharf-backend", {"", "", 0});
  const auto removed = daemon.call("/v1/wsl/unregister", R"({"params":{},"confirm":true})");
  EXPECT_EQ(removed.body, R"({"distroRemoved":true,"stateCleared":true})");
  const auto calls = tools.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "wsl --unregister tidewharf-backend"), calls.end());
  EXPECT_FALSE(core::wsl::read_wsl_state_file(dir.path()));
  EXPECT_TRUE(eventually([&] { return !distro->runs("dockerd"); }));
  tools.answer("wsl --unregister tidewharf-backend", {"", "no such distro", 1});
  const auto refused = daemon.call("/v1/wsl/unregister", R"({"params":{},"confirm":true})");
  EXPECT_EQ(refused.status, 500u);
  EXPECT_EQ(json::parse(refused.body)["error"],
            json({{"code", "other_error"}, {"message", "wsl --unregister failed: no such distro "}}));
  daemon.daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.daemon.wait_exit(), 0) << daemon.daemon.stderr_text();
}

}  // namespace
}  // namespace tidewharf::daemon
