// The compose methods through a served daemon on a temporary data folder,
// with the docker stand-in first on PATH: forwarding to docker-compose for
// real projects on the test engine, recording for the arguments and the
// pull stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon/context.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/compose_docker.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

using nlohmann::json;

// Body of one service, indented to follow a service name. The shell traps TERM and exits once its
// current sleep of one second ends, so a stop need not wait for the engine to kill it.
constexpr const char* kComposeService =
    "    image: tidewharf-test:latest\n"
    "    command: [\"sh\", \"-c\", \"trap 'exit 0' TERM; while true; do sleep 1; done\"]\n";

// SetUp goes in order of need: the relay has to run before its URL can be saved, and both the
// settings and PATH have to be in place before the daemon starts.
class DaemonCompose : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    engine_ = ::tidewharf::testing::test_engine(&why);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    relay_.emplace(engine_->socket_path);
    test_support::persist_local_tcp_engine(dir_.path(), relay_->url());
    path_.emplace("PATH", docker_.path_with_stand_in());
    served_.emplace(test_support::test_daemon_context(dir_.path()));
  }
  // Stops the daemon while the relay, PATH and the folder it uses still exist. This also runs
  // after a skipped SetUp, where served_ is empty and reset does nothing.
  void TearDown() override { served_.reset(); }

  // Gives back the raw reply, so tests of refusals can look at status and body themselves.
  test_support::Reply call(const std::string& rpc, const json& params, bool confirm = false) {
    return served_->call("/v1/call/" + rpc, json{{"params", params}, {"confirm", confirm}}.dump());
  }
  // EXPECT reports a wrong status without ending the test; the caller then gets null rather than
  // an error body that could pass for an answer.
  json ok(const std::string& rpc, const json& params, bool confirm = false) {
    auto reply = call(rpc, params, confirm);
    EXPECT_EQ(reply.status, 200u) << rpc << " " << reply.body;
    return reply.status == 200 ? json::parse(reply.body) : json();
  }
  // Asks for the list anew at each call, so it shows the state after the last action. An absent
  // project gives null, and so does a failed listing, since null has no elements to loop over.
  json project(const std::string& name) {
    for (const auto& p : ok("list_compose_projects", json::object())) {
      if (p["name"] == name) return p;
    }
    return nullptr;
  }

  ::tidewharf::testing::TempDir dir_{"tw-dcomp"};
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::optional<::tidewharf::testing::LoopbackRelay> relay_;
  ::tidewharf::testing::ScriptedDocker docker_{{{"mode", "forward"}}};
  std::optional<::tidewharf::testing::ScopedEnv> path_;
  std::optional<test_support::ServedDaemon> served_;
  // The process id keeps test processes that share the engine from touching each other's projects.
  const std::string project_ = "twd" + std::to_string(::getpid());
};

// Takes a project of two services from deployment to removal and reads its state back through the
// listing between the steps.
TEST_F(DaemonCompose, TheSevenMethodsOnTheTestEngine) {
  const std::string content = std::string("services:\n  web:\n") + kComposeService + "  db:\n" + kComposeService;
  const auto stack = dir_ / "compose-stacks" / project_;

  // A name that climbs out of the stacks folder creates nothing.
  json deploy = {{"composeContent", content}, {"projectName", "../x"}, {"envVars", json::object()}};
  auto climbing = call("deploy_compose_stack", deploy);
  EXPECT_EQ(climbing.status, 400u);
  EXPECT_EQ(json::parse(climbing.body)["error"],
            json({{"code", "invalid_param"},
                  {"message", "bad request: invalid param: compose project name must be a single path component"}}));
  // From compose-stacks, ../x would lead to x in the data folder. Neither may exist, so the name
  // has to be refused before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "compose-stacks"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));

  deploy["projectName"] = project_;
  json deployed = ok("deploy_compose_stack", deploy);
  // The compose output varies, so only the start is compared: dump writes no spaces and sorts the
  // keys, which puts output first and makes the prefix 10 characters long.
  EXPECT_EQ(deployed.dump().substr(0, 10), R"({"output":)");
  EXPECT_EQ(deployed["warning"], nullptr);
  EXPECT_EQ(::tidewharf::testing::read_file(stack / "compose.yml"), content);

  json listed = project(project_);
  EXPECT_EQ(listed, (json{{"name", project_}, {"status", "running"}, {"configFiles", (stack / "compose.yml").string()},
                          {"workingDir", stack.string()}, {"containerCount", 2}, {"runningCount", 2}}))
      << listed.dump();
  const json global = {{"projectName", project_}, {"workingDir", stack.string()},
                       {"configFiles", (stack / "compose.yml").string()}};
  json stop = global;
  // Only db stops, so 1 of the 2 containers still runs and the status is partial. The start that
  // follows names no service and brings db back.
  stop["service"] = "db";
  EXPECT_TRUE(ok("compose_stop", stop).is_string());
  EXPECT_EQ(project(project_)["status"], "partial");
  EXPECT_TRUE(ok("compose_start", global).is_string());
  EXPECT_TRUE(ok("compose_restart", stop).is_string());
  EXPECT_TRUE(ok("compose_up", global).is_string());
  EXPECT_EQ(project(project_)["status"], "running");

  auto unconfirmed = call("compose_remove", json::parse(R"({"projectName":")" + project_ + R"("})"));
  EXPECT_EQ(unconfirmed.status, 400u);
  EXPECT_NE(unconfirmed.body.find("destructive requests require confirm=true"), std::string::npos);
  // The refused removal must have left both containers in place.
  EXPECT_EQ(project(project_)["containerCount"], 2);

  // One container for each of the two services gives the count of 2. The stack folder has to go
  // along with them.
  EXPECT_EQ(ok("compose_remove", {{"projectName", project_}, {"removeVolumes", true}}, true), "Removed 2 containers");
  EXPECT_EQ(project(project_), nullptr);
  EXPECT_FALSE(std::filesystem::exists(stack));
}

TEST_F(DaemonCompose, ActionsRunInTheWorkingFolderWithTheEngineAddress) {
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"stop", {{"output", json::array({json::array({"stderr", "no such service\n"})})},
                                             {"exit", 1}}}}}});
  // With detach false the command line ends at up, with no flag after it.
  json up = {{"projectName", "p"}, {"workingDir", dir_.path().string()}, {"detach", false}};
  EXPECT_EQ(ok("compose_up", up), "");
  auto calls = docker_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"compose", "-p", "p", "up"}));
  EXPECT_EQ(calls[0]["cwd"], dir_.path().string());
  EXPECT_EQ(calls[0]["DOCKER_HOST"], "tcp://127.0.0.1:" + std::to_string(relay_->port()));
  auto failed = call("compose_stop", {{"projectName", "p"}, {"service", "db"}});
  EXPECT_EQ(failed.status, 500u);
  // The command's exit code 1 becomes a 500 whose message is its stderr text as written, final
  // newline included.
  EXPECT_EQ(json::parse(failed.body)["error"], json({{"code", "other_error"}, {"message", "no such service\n"}}));
  // The double dash ends the options, so a service name that starts with a dash cannot be read as
  // one.
  EXPECT_EQ(docker_.calls().back()["argv"], json({"compose", "-p", "p", "stop", "--", "db"}));
}

TEST_F(DaemonCompose, PullStreamsBothOutputsFromTheStackFolder) {
  // One line ends in a newline, the other in a carriage return and a newline; the frames must
  // carry both without their line ends.
  docker_.set_script(
      {{"mode", "record"},
       {"actions", {{"pull", {{"output", json::array({json::array({"stdout", "web Pulling\n"}),
                                                      json::array({"stderr", "web Pulled\r\n"})})}}}}}});
  const auto stack = dir_ / "compose-stacks" / project_;
  // The stack is written by hand because the project has no containers: its compose.yml is the
  // file the pull has to find and pass with -f.
  std::filesystem::create_directories(stack);
  std::ofstream(stack / "compose.yml") << "services: {}\n";
  const std::string body =
      json{{"params", {{"projectName", project_}, {"service", "web"}}}, {"confirm", false}}.dump();
  // The stream route wants the host named in a header, so the same body without it is answered
  // 404.
  auto missing_host = served_->call("/v1/compose/pull:stream", body);
  EXPECT_EQ(missing_host.status, 404u);
  auto reply = served_->call("/v1/compose/pull:stream", body, {{"X-Tidewharf-Host", "LOCALHOST"}});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.content_type, "application/x-ndjson");
  std::vector<json> frames;
  std::istringstream lines(reply.body);
  // Each line must be a whole JSON frame; parse throws on anything else.
  for (std::string line; std::getline(lines, line);) frames.push_back(json::parse(line));
  std::vector<json> data;
  for (const auto& f : frames) {
    if (f["type"] == "data") data.push_back(f["payload"]);
  }
  ASSERT_EQ(data.size(), 2u) << reply.body;
  // The two outputs are separate streams with no order between them, so either line may come
  // first.
  EXPECT_TRUE((data[0] == json{{"line", "web Pulling"}, {"stream", "stdout"}, {"service", "web"}} &&
               data[1] == json{{"line", "web Pulled"}, {"stream", "stderr"}, {"service", "web"}}) ||
              (data[1] == json{{"line", "web Pulling"}, {"stream", "stdout"}, {"service", "web"}} &&
               data[0] == json{{"line", "web Pulled"}, {"stream", "stderr"}, {"service", "web"}}))
      << reply.body;
  EXPECT_EQ(frames.back()["type"], "end");
  auto call_log = docker_.calls().back();
  EXPECT_EQ(call_log["argv"],
            json({"compose", "-p", project_, "-f", (stack / "compose.yml").string(), "pull", "--", "web"}));
  EXPECT_EQ(call_log["cwd"], stack.string());

  // A project with neither containers nor a stack has nothing to pull.
  auto nothing = served_->call("/v1/compose/pull:stream", R"({"params":{"projectName":"tw-none"},"confirm":false})",
                               {{"X-Tidewharf-Host", "LOCALHOST"}});
  EXPECT_EQ(nothing.status, 400u) << nothing.body;
  EXPECT_NE(nothing.body.find("has no configuration file"), std::string::npos) << nothing.body;
}

}  // namespace
}  // namespace tidewharf::daemon
