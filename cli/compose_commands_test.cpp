// The compose commands end to end: the built program, a daemon it starts,
// and the docker stand-in first on the daemon's PATH.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/engine_test_support.hpp"
#include "testing/compose_docker.hpp"

namespace tidewharf::cli::test {
namespace {

class ComposeCommands : public EngineCommands {
 protected:
  // Before the fixture's first call starts the daemon, so the daemon finds
  // the stand-in.
  ComposeCommands() { home_.set_env("PATH", docker_.path_with_stand_in()); }

  testing::ScriptedDocker docker_;
};

TEST_F(ComposeCommands, RelativeWorkingFolderIsTheCallersNotTheDaemons) {
  testing::TempDir from("tw-cli-cwd");
  std::filesystem::create_directories(from / "sub");
  home_.run_in(from.path());
  const auto run = ok({"compose", "up", "web", "--working-dir", "sub"});
  EXPECT_EQ(nlohmann::json::parse(run.out), "");
  const auto calls = docker_.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["argv"], nlohmann::json({"compose", "-p", "web", "up", "-d"}));
  EXPECT_EQ(calls.back()["cwd"], std::filesystem::canonical(from / "sub").string());
}

TEST_F(ComposeCommands, PullLinesGoToTheirStreams) {
  docker_.set_script(
      {{"mode", "record"},
       {"actions", {{"pull", {{"output", nlohmann::json::array({nlohmann::json::array({"stdout", "  web Pulling  \n"}),
                                                      nlohmann::json::array({"stdout", "   \n"}),
                                                      nlohmann::json::array({"stderr", "web Pulled\n"})})}}}}}});
  const std::vector<std::string> pull = {"compose", "pull", "web", "--working-dir", home_.path().string(),
                                         "--config-files", "a.yml"};
  const auto human = ok(pull);
  EXPECT_EQ(human.out, "web Pulling\n");
  EXPECT_NE(human.err.find("web Pulled\n"), std::string::npos) << human.err;
  EXPECT_EQ(human.err.find("web Pulling"), std::string::npos) << human.err;

  auto with_json = pull;
  with_json.push_back("--json");
  const auto envelopes = ok(with_json);
  std::istringstream lines(envelopes.out);
  std::vector<nlohmann::json> data;
  std::string last_type;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json frame = nlohmann::json::parse(line);
    EXPECT_TRUE(frame.contains("seq")) << line;
    last_type = frame["type"];
    if (last_type == "data") data.push_back(frame["payload"]);
  }
  EXPECT_EQ(data.size(), 3u) << envelopes.out;
  EXPECT_EQ(last_type, "end");
  EXPECT_EQ(docker_.calls().back()["argv"], nlohmann::json({"compose", "-p", "web", "-f", "a.yml", "pull"}));
}

TEST_F(ComposeCommands, DownWithoutYesSendsNothing) {
  const std::string project = unique("down");
  const auto made = engine("POST", "/containers/create?name=" + project,
                           nlohmann::json{{"Image", "tidewharf-test:latest"},
                                {"Cmd", {"true"}},
                                {"Labels", {{"com.docker.compose.project", project}}}}
                               .dump());
  ASSERT_EQ(made.status, 201) << made.body;
  cleanup_.push_back("/containers/" + project + "?force=true");
  const auto refused = home_.run({"compose", "down", project});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("confirmation_required"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(engine("GET", "/containers/" + project + "/json").status, 200);
  EXPECT_EQ(nlohmann::json::parse(ok({"--yes", "compose", "down", project}).out), "Removed 1 containers");
  EXPECT_EQ(engine("GET", "/containers/" + project + "/json").status, 404);
}

}  // namespace
}  // namespace tidewharf::cli::test
