#pragma once

// The compose commands' tests: the command handler on a runtime of its own,
// the docker stand-in first on PATH, and a local connection whose runtime
// context the test chooses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "gui/commands/command_call_test_support.hpp"
#include "gui/state/app_state.hpp"
#include "testing/compose_docker.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::test_support {

using ::tidewharf::testing::eventually;
using ::tidewharf::testing::process_ended;

class ComposeCommandTest : public ::testing::Test {
 protected:
  using Kind = core::host_resolver::RuntimeKind;

  // The connection every command sees: local, on `socket`, with a runtime
  // context of `kind`.
  void connect(const std::string& socket, Kind kind = Kind::Docker,
               std::optional<std::string> api_version = std::string("1.47")) {
    client_ = core::host_resolver::DockerClient::local("LOCALHOST", socket);
    runtime_.run(state::set_current_connection(runtime_.ctx.state, *client_, "LOCALHOST"));
    set_runtime(kind, std::move(api_version));
  }
  void set_runtime(Kind kind, std::optional<std::string> api_version = std::string("1.47")) {
    core::host_resolver::RuntimeContext context{.detected_kind = kind, .server_api_version = std::move(api_version)};
    runtime_.run(state::store_runtime_context(runtime_.ctx.state, key(), context));
  }
  std::string key() const { return state::docker_client_key(*client_); }

  CommandAnswer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return runtime_.call(name, std::move(args));
  }
  // The answer's JSON value; a failure of the test when it was refused.
  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? nlohmann::json::parse(answer.text) : nlohmann::json();
  }
  // The refusal's JSON value; a failure of the test when it succeeded.
  nlohmann::json refused(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.resolved) << name << ": " << answer.text;
    return nlohmann::json::parse(answer.text);
  }
  static nlohmann::json command_error(const std::string& message) {
    return {{"type", "Command"}, {"message", message}};
  }
  static nlohmann::json output(const char* stream, const std::string& text) { return nlohmann::json::array({stream, text}); }

  ::tidewharf::testing::TempDir dir_{"tw-gui-compose"};
  ::tidewharf::testing::ScriptedDocker docker_;
  ::tidewharf::testing::ScopedEnv path_{"PATH", docker_.path_with_stand_in()};
  ::tidewharf::testing::ScopedEnv api_version_{"DOCKER_API_VERSION", std::nullopt};
  ::tidewharf::testing::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "data").string()};
  std::optional<core::host_resolver::DockerClient> client_;
  CommandRuntime runtime_;
};

}  // namespace tidewharf::gui::commands::test_support
