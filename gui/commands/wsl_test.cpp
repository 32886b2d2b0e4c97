#include "gui/commands/wsl.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/state_file.hpp"
#include "gui/services/wsl_endpoint.hpp"
#include "testing/async.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands {
namespace {

using core::error::CoreApiError;
using core::wsl::WslEndpointLookup;
using nlohmann::json;
using tidewharf::testing::run_async;

TEST(WslCommands, WithoutARuntimeEveryCommandAndTheEndpointSayNotInitialized) {
  testing::CommandRuntime rt;
  for (const char* name : {"detect_wsl", "get_daemon_status", "start_dockerd", "stop_dockerd", "unregister_distro",
                           "get_wsl_resource_usage", "read_daemon_config"}) {
    const auto answer = rt.call(name, json::object());
    EXPECT_FALSE(answer.resolved) << name;
    EXPECT_EQ(json::parse(answer.text), json({{"type", "Other"}, {"message", "WSL runtime is not initialized"}})) << name;
  }
  const auto no_config = rt.call("write_daemon_config", json::object());
  EXPECT_FALSE(no_config.resolved);
  EXPECT_NE(no_config.text.find("missing required key config"), std::string::npos) << no_config.text;
  const WslEndpointLookup found = rt.run(services::wsl2_daemon_port(rt.ctx.state));
  EXPECT_EQ(found.kind, WslEndpointLookup::Kind::Failed);
  EXPECT_EQ(found.failure, "Other error: WSL runtime is not initialized");
}

TEST(WslCommands, CoreFailuresMapToTheWslCommandErrors) {
  struct Case {
    CoreApiError error;
    std::string type;
    std::string message;
  };
  const Case cases[] = {
      {CoreApiError::invalid_param("bad size"), "Other", "bad size"},
      {CoreApiError::not_found("distro tidewharf-backend"), "Other", "distro tidewharf-backend"},
      {CoreApiError::other("wsl.exe failed"), "Other", "wsl.exe failed"},
      {CoreApiError::host_resolve("no host"), "Other", "no host"},
      {CoreApiError(core::error::IoError::from(std::make_error_code(std::errc::permission_denied))), "IoError",
       std::make_error_code(std::errc::permission_denied).message()},
  };
  for (const Case& c : cases) {
    const auto mapped = services::wsl_command_error(c.error);
    EXPECT_EQ(mapped.type_tag(), c.type) << c.message;
    EXPECT_EQ(mapped.message(), c.message);
  }
}

// A runtime over the modelled distro, in the command handler's state.
class WslRuntimeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.emplace(core::wsl::WslRuntimeConfig{data_.path(), "", core::wsl::test::quick_wsl_timings()}, distro_);
    rt_.run(state::set_wsl_runtime(rt_.ctx.state, *runtime_));
  }
  WslEndpointLookup lookup() { return rt_.run(services::wsl2_daemon_port(rt_.ctx.state)); }

  ::tidewharf::testing::TempDir data_;
  std::shared_ptr<core::wsl::test::FakeDistro> distro_ = std::make_shared<core::wsl::test::FakeDistro>();
  std::optional<core::wsl::WslRuntime> runtime_;
  testing::CommandRuntime rt_;
};

TEST_F(WslRuntimeCommands, PortLookupAnswersPortStoppedOrWhy) {
  std::ofstream(core::wsl::wsl_state_file_path(data_.path())) << R"({"port": 40001, "state": "running"})";
  distro_->replies["wsl -l -v"] = {"  NAME STATE VERSION\n* TIDEWHARF-BACKEND Running 2\n"};
  WslEndpointLookup found = lookup();
  EXPECT_EQ(found.kind, WslEndpointLookup::Kind::Port) << found.failure;
  EXPECT_EQ(found.port, 40001);

  distro_->replies["wsl -l -v"] = {"  NAME STATE VERSION\n  tidewharf-backend Stopped 2\n"};
  EXPECT_EQ(lookup().kind, WslEndpointLookup::Kind::Stopped);

  distro_->replies["wsl -l -v"] = {"  NAME STATE VERSION\n"};
  found = lookup();
  EXPECT_EQ(found.kind, WslEndpointLookup::Kind::Failed);
  EXPECT_EQ(found.failure, "WSL2 distro is not installed");
}

TEST_F(WslRuntimeCommands, StatusCommandsAgreeAndStopDropsTheWsl2Entries) {
  const auto detected = rt_.call("detect_wsl", json::object());
  const auto status = rt_.call("get_daemon_status", json::object());
  EXPECT_TRUE(detected.resolved) << detected.text;
  EXPECT_EQ(detected.text, status.text);

  auto seed = [](state::AppState app) -> boost::asio::awaitable<void> {
    auto guard = co_await app.runtime_contexts->mutex.lock();
    app.runtime_contexts->value["LOCALHOST:wsl2:40001"] = {};
    app.runtime_contexts->value["LOCALHOST"] = {};
  };
  rt_.run(seed(rt_.ctx.state));
  EXPECT_EQ(rt_.resolved_text("stop_dockerd", json::object()), "null");
  auto keys = [](state::AppState app) -> boost::asio::awaitable<std::vector<std::string>> {
    auto guard = co_await app.runtime_contexts->mutex.lock();
    std::vector<std::string> out;
    for (const auto& [key, context] : app.runtime_contexts->value) out.push_back(key);
    co_return out;
  };
  EXPECT_EQ(rt_.run(keys(rt_.ctx.state)), std::vector<std::string>{"LOCALHOST"});
}

}  // namespace
}  // namespace tidewharf::gui::commands
