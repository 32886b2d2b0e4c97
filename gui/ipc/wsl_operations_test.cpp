#include "gui/ipc/wsl_operations.hpp"

#include <gtest/gtest.h>

#include "core/error/command_error.hpp"

#include <nlohmann/json.hpp>

#include "core/wsl/fake_distro_test_support.hpp"
#include "gui/ipc/endpoint_test_support.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::ipc {
namespace {

using test_support::ServedEndpoint;
using testing::RecordingAppHandle;
using testing::TempDir;

// The desktop's WSL2 calls answer through the shared family: its texts for
// a missing runtime and for a configuration that is not JSON, the engine's
// own answers otherwise, and a stop forgets the cached engine connections.
TEST(IpcWslCalls, AnswerThroughTheFamilyWithTheDesktopTexts) {
  TempDir dir("tw-ipc-wsl-calls");
  state::AppState app_state = state::new_app_state();
  ServedEndpoint endpoint(std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt), app_state);
  const std::string bad_config = R"({"params":{"config":"{"},"confirm":true})";

  for (const auto& [route, body] : {std::pair<std::string, std::string>{"/v1/call/wsl_status", "{}"},
                                    {"/v1/call/wsl_apply_daemon_config", bad_config}}) {
    const auto reply = endpoint.call(route, body);
    EXPECT_EQ(reply.status, 500u) << route;
    EXPECT_EQ(reply.body, R"({"error":"Other error: WSL runtime is not initialized"})") << route;
  }

  auto distro = std::make_shared<core::wsl::test::FakeDistro>();
  testing::run_async(state::set_wsl_runtime(
      app_state, state::WslRuntime({dir.path(), "", core::wsl::test::quick_wsl_timings()}, distro)));

  const auto refused = endpoint.call("/v1/call/wsl_apply_daemon_config", bad_config);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_TRUE(refused.body.starts_with(R"({"error":"bad request: invalid param: daemon config must be valid JSON: )"))
      << refused.body;
  EXPECT_TRUE(distro->lines.empty()) << "nothing inside the distro was touched";

  const auto status = endpoint.call("/v1/call/wsl_status", "{}");
  EXPECT_EQ(status.status, 200u);
  const auto answer = nlohmann::json::parse(status.body);
  EXPECT_EQ(answer.at("wslInstalled"), true) << status.body;
  EXPECT_EQ(answer.at("daemonState"), "idle") << status.body;

  const auto engine = core::host_resolver::DockerClient::wsl2("LOCALHOST", 2375);
  testing::run_async(state::store_runtime_context(app_state, state::docker_client_key(engine), {}));
  const auto stopped = endpoint.call("/v1/call/wsl_stop", "{}");
  EXPECT_EQ(stopped.status, 200u);
  EXPECT_EQ(stopped.body, "null");
  EXPECT_THROW(testing::run_async(state::runtime_context_for_client(app_state, engine)), core::error::CommandError);
}

}  // namespace
}  // namespace tidewharf::gui::ipc
