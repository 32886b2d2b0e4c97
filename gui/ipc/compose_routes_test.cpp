// The compose methods and the compose pull stream through the desktop
// program's local endpoint, with the docker stand-in recording the runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "gui/ipc/endpoint_test_support.hpp"
#include "testing/compose_docker.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::ipc {
namespace {

using nlohmann::json;
using testing::HeaderList;

// The pull stream needs this header, whereas the unary calls below leave it out and run on
// LOCALHOST.
const HeaderList kComposeLocal{{"X-Tidewharf-Host", "LOCALHOST"}};

// Wraps the parameters in the body a call expects. `confirm` is false unless asked for, so a
// destructive method is refused by default.
std::string params_body(const json& params, bool confirm = false) {
  return json{{"params", params}, {"confirm", confirm}}.dump();
}

class IpcCompose : public test_support::EngineEndpointTest {
 protected:
  // The payload expected for one line of output; the service is fixed to "web", the one the pull
  // test asks for.
  static json line_record(const char* line, const char* stream) {
    return {{"line", line}, {"stream", stream}, {"service", "web"}};
  }

  testing::ScriptedDocker docker_;
  testing::ScopedEnv path_{"PATH", docker_.path_with_stand_in()};
  const std::string project_ = "twgi" + std::to_string(::getpid());
};

TEST_F(IpcCompose, TheUnaryMethodsRunForTheLocalHost) {
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"up", {{"output", json::array({json::array({"stdout", "up done\n"})})}}}}}});
  const auto up = endpoint_->call("/v1/call/compose_up", params_body({{"projectName", project_}, {"detach", false}}));
  ASSERT_EQ(up.status, 200u) << up.body;
  EXPECT_EQ(json::parse(up.body), "up done\n");
  ASSERT_EQ(docker_.calls().size(), 1u);
  // With `detach` false no further flag follows "up". DOCKER_HOST, checked next, must point at the
  // test engine's socket, so that the child process talks to the engine the host id stands for.
  EXPECT_EQ(docker_.calls()[0]["argv"], json({"compose", "-p", project_, "up"}));
  EXPECT_EQ(docker_.calls()[0]["DOCKER_HOST"], "unix://" + engine_->socket_path);

  const auto listed = endpoint_->call("/v1/call/list_compose_projects", params_body(json::object()));
  ASSERT_EQ(listed.status, 200u) << listed.body;
  EXPECT_TRUE(json::parse(listed.body).is_array());

  const auto unconfirmed = endpoint_->call("/v1/call/compose_remove", params_body({{"projectName", project_}}));
  EXPECT_EQ(unconfirmed.status, 400u);
  EXPECT_NE(unconfirmed.body.find("destructive requests require confirm=true"), std::string::npos) << unconfirmed.body;

  // As a folder name "../x" would lead out of compose-stacks. The refusal must come before any
  // folder is made, hence the check that compose-stacks does not exist.
  const auto climbing = endpoint_->call(
      "/v1/call/deploy_compose_stack",
      params_body({{"composeContent", "services: {}\n"}, {"projectName", "../x"}, {"envVars", json::object()}}));
  EXPECT_EQ(climbing.status, 400u);
  EXPECT_EQ(json::parse(climbing.body)["error"],
            "bad request: invalid param: compose project name must be a single path component");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "compose-stacks"));
  // Still the one run of "up": neither the listing nor the two refused calls started docker.
  EXPECT_EQ(docker_.calls().size(), 1u);
}

TEST_F(IpcCompose, PullStreamsTheLinesOfTheStackFolder) {
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"pull", {{"output", json::array({json::array({"stdout", "web Pulling\n"}),
                                                                     json::array({"stderr", "web Pulled\r\n"})})}}}}}});
  // The parameters name no configuration file, so the pull has to find compose.yml in the
  // project's folder under compose-stacks.
  const auto stack = dir_ / "compose-stacks" / project_;
  std::filesystem::create_directories(stack);
  std::ofstream(stack / "compose.yml") << "services: {}\n";
  const std::string body = params_body({{"projectName", project_}, {"service", "web"}});

  // Without the header the stream does not fall back to LOCALHOST; it is refused as an unknown
  // host, and docker is not started.
  const auto missing_host = endpoint_->call("/v1/compose/pull:stream", body);
  EXPECT_EQ(missing_host.status, 404u);
  EXPECT_EQ(missing_host.body, R"({"error":"unknown host"})");
  EXPECT_TRUE(docker_.calls().empty());

  const auto reply = endpoint_->call("/v1/compose/pull:stream", body, kComposeLocal);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.content_type, "application/x-ndjson");
  std::vector<json> frames, data;
  std::istringstream lines(reply.body);
  for (std::string line; std::getline(lines, line);) frames.push_back(json::parse(line));
  for (const auto& f : frames) {
    if (f["type"] == "data") data.push_back(f["payload"]);
  }
  ASSERT_EQ(data.size(), 2u) << reply.body;
  // The two lines are looked up without regard to order, since they come through separate output
  // streams. The second was written with "\r\n" and must arrive without either character.
  EXPECT_NE(std::find(data.begin(), data.end(), line_record("web Pulling", "stdout")), data.end()) << reply.body;
  EXPECT_NE(std::find(data.begin(), data.end(), line_record("web Pulled", "stderr")), data.end()) << reply.body;
  EXPECT_EQ(frames.back()["type"], "end");
  const auto call = docker_.calls().back();
  // The "--" ends the options, so a service name that begins with a dash could not be taken for
  // one.
  EXPECT_EQ(call["argv"], json({"compose", "-p", project_, "-f", (stack / "compose.yml").string(), "pull", "--", "web"}));
  EXPECT_EQ(call["cwd"], stack.string());

  // A project without a folder fails before the stream begins, so the client gets a status of 500
  // with a plain JSON error and not a 200 with frames.
  const auto nothing =
      endpoint_->call("/v1/compose/pull:stream", params_body({{"projectName", project_ + "-none"}}), kComposeLocal);
  EXPECT_EQ(nothing.status, 500u);
  EXPECT_EQ(json::parse(nothing.body)["error"],
            "invalid param: compose project '" + project_ +
                "-none' has no configuration file; pass --config-files or redeploy via Tidewharf");
}

TEST_F(IpcCompose, ClosingThePullKillsTheDockerProcess) {
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"pull", {{"output", json::array({json::array({"stdout", "pulling\n"})})},
                                             {"hang", true}}}}}});
  const json params = {{"projectName", project_}, {"workingDir", dir_.path().string()}, {"configFiles", "a.yml"}};
  // Declared outside the block because the stream closes at the block's end, and the process is
  // looked for after that.
  int pid = 0;
  {
    auto stream = endpoint_->stream("/v1/compose/pull:stream", params_body(params), kComposeLocal);
    ASSERT_EQ(stream.status(), 200u);
    std::optional<std::string> line;
    // Skips the frames before the first data frame. If the stream ends early, `line` is left empty
    // and the assertion below reports it.
    while ((line = stream.next_line()) && json::parse(*line)["type"] != "data") {
    }
    ASSERT_TRUE(line) << "the stream ended before its line";
    EXPECT_EQ(json::parse(*line)["payload"]["line"], "pulling");
    pid = docker_.calls().at(0)["pid"];
    // Shows that the process was running while the client was connected; otherwise its absence
    // later would prove nothing.
    EXPECT_FALSE(testing::process_ended(pid));
  }
  // Polled, as the process ends some time after the connection closes.
  EXPECT_TRUE(testing::eventually([&] { return testing::process_ended(pid); })) << "docker still runs after the client left";
}

}  // namespace
}  // namespace tidewharf::gui::ipc
