// The managed WSL2 engine's methods and host resolution through a served
// daemon, the distro played by the engine code's scripted runner; in WSL2
// mode its relay port leads to the real test engine.
#include <gtest/gtest.h>

#include <fstream>

#include "core/host_resolver/host_resolve_error.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "daemon/adapters/wsl.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

using nlohmann::json;
using ::tidewharf::testing::run_async;
namespace wsl = core::wsl;

DaemonContext context_with_distro(const std::filesystem::path& dir, std::shared_ptr<wsl::test::FakeDistro> distro) {
  DaemonContext context = test_support::test_daemon_context(dir);
  context.shared().wsl_engine = wsl::WslRuntime({dir, "", wsl::test::quick_wsl_timings()}, std::move(distro));
  adapters::install_wsl_providers(context.shared());
  return context;
}

TEST(WslDaemon, WithoutToolsEveryProbeReadsFalse) {
  ::tidewharf::testing::TempDir dir;
  test_support::ServedDaemon served(test_support::test_daemon_context(dir.path()));
  const auto status = served.call("/v1/wsl/status", "{}");
  ASSERT_EQ(status.status, 200u) << status.body;
  EXPECT_EQ(status.body,
            R"({"daemonState":"idle","distroExists":false,"distroRunning":false,"dockerVersion":null,)"
            R"("dockerdRunning":false,"healthReason":"pingFailed","healthy":false,"port":null,"socatRunning":false,)"
            R"("vmPlatformEnabled":false,"wslInstalled":false})");
  EXPECT_EQ(served.call("/v1/wsl/stop", "{}").body, "null");
  const auto start = served.call("/v1/wsl/start", "{}");
  EXPECT_EQ(start.status, 500u);
  EXPECT_NE(start.body.find("cannot run wsl: no WSL tools folder is configured"), std::string::npos) << start.body;
  const auto config = served.call("/v1/wsl/config", "{}");
  EXPECT_EQ(config.status, 500u);
  EXPECT_NE(config.body.find("cannot run wsl: no WSL tools folder is configured"), std::string::npos) << config.body;
}

TEST(WslDaemon, Wsl2HostStartsTheEngineAgainAfterAStop) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::TempDir dir;
  std::ofstream(dir / "persist.json") << json{{"persist", {{"localConnectionType", "wsl2"}}}}.dump();
  auto distro = std::make_shared<wsl::test::FakeDistro>();
  distro->engine_socket = engine.socket_path;
  const DaemonContext context = context_with_distro(dir.path(), distro);
  test_support::ServedDaemon served(context);

  const auto listed = served.call("/v1/container/list", "{}");
  EXPECT_EQ(listed.status, 200u) << listed.body;
  EXPECT_EQ(distro->launches, 1);
  EXPECT_EQ(served.call("/v1/container/list", "{}").status, 200u);
  EXPECT_EQ(distro->launches, 1) << "a healthy engine is reused";

  const auto status = json::parse(served.call("/v1/wsl/status", "{}").body);
  EXPECT_EQ(status["daemonState"], "running");
  EXPECT_EQ(status["healthy"], true);
  EXPECT_TRUE(status["port"].is_number());

  EXPECT_EQ(served.call("/v1/wsl/stop", "{}").body, "null");
  EXPECT_FALSE(distro->engine_up);
  EXPECT_EQ(served.call("/v1/container/list", "{}").status, 200u);
  EXPECT_EQ(distro->launches, 2) << "the next call started it again";

  const auto started = json::parse(served.call("/v1/wsl/start", "{}").body);
  EXPECT_EQ(started["daemonState"], "running");
  EXPECT_EQ(distro->launches, 2);
  EXPECT_EQ(served.call("/v1/wsl/stop", "{}").status, 200u);  // ends the monitor before the server stops
}

TEST(WslDaemon, HostResolutionFailures) {
  ::tidewharf::testing::TempDir dir;
  namespace hr = core::host_resolver;
  const auto failure = [](const std::function<boost::asio::awaitable<hr::DockerClient>()>& provider) {
    try {
      run_async(provider());
    } catch (const hr::HostResolveError& e) {
      return e.diagnostic();
    }
    return std::string("no error");
  };
  auto stopped = std::make_shared<wsl::test::FakeDistro>();
  stopped->distro_running = false;
  auto context = context_with_distro(dir.path(), stopped);
  EXPECT_EQ(failure(context.shared().host_providers.wsl2_state_endpoint), "EngineStopped(Wsl2)");

  auto missing = std::make_shared<wsl::test::FakeDistro>();
  missing->distro_listed = false;
  context = context_with_distro(dir.path(), missing);
  EXPECT_EQ(failure(context.shared().host_providers.wsl2_state_endpoint),
            "Docker(\"wsl2 daemon: WSL2 distro is not installed\")");

  auto broken = std::make_shared<wsl::test::FakeDistro>();
  broken->launch_brings_socket = false;
  context = context_with_distro(dir.path(), broken);
  EXPECT_EQ(failure(context.shared().host_providers.wsl2_daemon_endpoint),
            "Docker(\"wsl2 daemon: timed out waiting for docker.sock\")");
}

}  // namespace
}  // namespace tidewharf::daemon
