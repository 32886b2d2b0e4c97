/*
 * Runs the container commands through the command handler and checks the answers' exact texts.
 * Most tests use a real test engine and are written as a story on one container, so their steps
 * depend on the state the earlier ones left. The last test uses a scripted engine instead, which
 * records the requests, to check targets and query values that a real engine does not reveal.
 * Containers are named after the test and the process, and the tests remove them at their end.
 */
#include "gui/commands/container/container.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "gui/commands/engine_command_test_support.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using test_support::EngineCommands;

// The process id keeps two test programs on the same engine apart, and lets a name filter find
// this run's containers alone.
std::string container_test_name(const std::string& what) {
  return "tw-c42-" + what + "-" + std::to_string(::getpid());
}

// The null platform and the unknown config key are there on purpose: a create must accept both. A
// `cmd` of {"sleep", "300"} becomes a json array, since its elements are not key and value pairs.
nlohmann::json create_args(const std::string& name, nlohmann::json cmd) {
  return {{"params", {{"name", name}, {"platform", nullptr}}},
          {"config", {{"Image", testing::kTestImage}, {"Cmd", std::move(cmd)}, {"NotAnEngineKey", 1}}}};
}

// One command of a scenario with its expected outcome. `resolved` tells an answer from a
// rejection, and `answer_part` is searched in the text of either.
struct EngineStep {
  std::string command;
  nlohmann::json args;
  bool resolved;
  std::string answer_part;  // found in the answer's text
};

// Commands without a result answer the text "null", also when the engine says with a 304 that
// nothing had to change.
TEST(ContainerCommands, LifecycleOnTheTestEngineAnswersNullAlsoForAlreadyDone) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  const std::string name = container_test_name("life");
  const std::string renamed = name + "-b";
  const auto created = calls.answer("create_container", create_args(name, {"sleep", "300"}));
  ASSERT_TRUE(created.resolved) << created.text;
  const std::string id = created.value()["Id"].get<std::string>();
  EXPECT_TRUE(created.value()["Warnings"].is_array());
  const auto running = [&](const std::string& who) {
    return calls.answer("inspect_container_config", {{"name", who}}).value()["State"]["Running"].get<bool>();
  };
  // The order matters, because each step finds the container as the previous ones left it. The
  // refused stop with a text timeout leaves it running, so the stop after it is a real one and the
  // third meets a stopped container. After the rename the old name is unknown to the engine, while
  // an empty name is refused before any request is made.
  const std::vector<EngineStep> steps = {
      {"start_container", {{"name", name}}, true, "null"},
      {"start_container", {{"name", name}}, true, "null"},  // 304: already running
      {"pause_container", {{"name", name}}, true, "null"},
      {"unpause_container", {{"name", name}}, true, "null"},
      {"restart_container", {{"name", name}, {"timeout", 1}}, true, "null"},
      {"stop_container", {{"name", name}, {"timeout", "1"}}, false, "invalid args `timeout` for command `stop_container`"},
      {"stop_container", {{"name", name}, {"timeout", 1}}, true, "null"},
      {"stop_container", {{"name", name}, {"timeout", nullptr}}, true, "null"},  // 304: already stopped
      {"rename_container", {{"name", name}}, false, "command rename_container missing required key newName"},
      {"rename_container", {{"name", name}, {"newName", renamed}}, true, "null"},
      {"start_container", {{"name", name}}, false, "DockerApiError"},
      {"start_container", {{"name", ""}}, false, "\"type\":\"Command\""},
  };
  for (const auto& step : steps) {
    const auto got = calls.answer(step.command, step.args);
    EXPECT_EQ(got.resolved, step.resolved) << step.command << " " << step.args << ": " << got.text;
    EXPECT_NE(got.text.find(step.answer_part), std::string::npos) << step.command << " " << step.args << ": " << got.text;
  }
  // The id still finds the container after the rename. An inspection reports the name with a
  // leading slash.
  EXPECT_EQ(calls.answer("inspect_container_config", {{"name", id}}).value()["Name"], "/" + renamed);
  EXPECT_FALSE(running(renamed));
  const auto removed = calls.answer("remove_container", {{"name", renamed}, {"options", {{"v", true}, {"force", true}}}});
  EXPECT_EQ(removed.text, "null");
  // Looked up by id rather than by name, so the 404 shows that the container itself is gone and
  // not merely renamed.
  const auto gone = calls.answer("inspect_container_config", {{"name", id}});
  EXPECT_FALSE(gone.resolved);
  EXPECT_NE(gone.text.find("\"type\":\"DockerApiError\",\"message\":\"Docker responded with status code 404: "), std::string::npos) << gone.text;
}

// The container is created but never started, so it shows up only when `all` is passed on to the
// engine.
TEST(ContainerCommands, ListingOptionsReachTheEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  const std::string name = container_test_name("list");
  ASSERT_TRUE(calls.answer("create_container", create_args(name, {"true"})).resolved);
  // Gives the names of all listed containers as one flat list. A refused listing fails the test
  // and gives an empty list.
  const auto listed = [&](nlohmann::json args) {
    std::vector<std::string> names;
    const auto got = calls.answer("list_container", std::move(args));
    EXPECT_TRUE(got.resolved) << got.text;
    if (!got.resolved) return names;
    for (const auto& c : got.value()) {
      for (const auto& n : c.value("Names", nlohmann::json::array())) names.push_back(n.get<std::string>());
    }
    return names;
  };
  // Compares with the bare name: names in a listing carry no leading slash, unlike the name in an
  // inspection.
  const auto has = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const nlohmann::json by_name = {{"name", {name}}};
  EXPECT_FALSE(has(listed({})));  // running containers only
  EXPECT_FALSE(has(listed({{"options", nullptr}})));
  EXPECT_TRUE(has(listed({{"options", {{"all", true}, {"size", nullptr}, {"extra", 1}}}})));
  // The name filter must narrow the list to this one container, whatever else the engine holds.
  // The null `size` and the unknown `extra` of the line before are accepted, and a negative limit
  // below does not cut the list.
  EXPECT_EQ(listed({{"options", {{"all", true}, {"filters", by_name}}}}), std::vector<std::string>{name});
  EXPECT_TRUE(listed({{"options", {{"all", true}, {"filters", by_name}, {"limit", -1}}}}).size() == 1);
  // A fraction as limit, a text as flag and a filter value that is not a list are each refused
  // while the arguments are read.
  for (const nlohmann::json& bad : {nlohmann::json{{"limit", 2.5}}, nlohmann::json{{"all", "yes"}},
                                   nlohmann::json{{"filters", {{"status", "exited"}}}}}) {
    const auto got = calls.answer("list_container", {{"options", bad}});
    EXPECT_FALSE(got.resolved);
    // The rejection is a plain JSON string, hence the leading quote, and not an object with type
    // and message as engine errors are. A result of 0 from rfind with position 0 means that the
    // text starts with the message.
    EXPECT_EQ(got.text.rfind("\"invalid args `options` for command `list_container`: ", 0), 0U) << got.text;
  }
  EXPECT_EQ(calls.answer("remove_container", {{"name", name}, {"options", {{"v", false}, {"force", true}}}}).text, "null");
}

// A container that was created but did not come to run must be removed again by the command
// itself, so that its name is free for another try.
TEST(ContainerCommands, CreateAndRunRemovesWhatDoesNotRun) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  struct Case {
    std::string what;
    nlohmann::json config;
    std::string message_part;
  };
  // The first case fails because the engine lacks the image. The second has an image but a program
  // that is not in it, so a container exists by the time the start fails.
  const std::vector<Case> cases = {
      {"noimage", {{"Image", "tw-c42-no-such-image:1"}}, "DockerApiError"},
      {"nocmd", {{"Image", testing::kTestImage}, {"Cmd", {"/no/such/program"}}}, "DockerApiError"},
  };
  for (const auto& c : cases) {
    const std::string name = container_test_name(c.what);
    const auto got = calls.answer("create_and_run_container", {{"params", {{"name", name}}}, {"config", c.config}});
    EXPECT_FALSE(got.resolved) << c.what;
    EXPECT_NE(got.text.find(c.message_part), std::string::npos) << c.what << ": " << got.text;
    // Nothing is left behind.
    const auto left = calls.answer("list_container", {{"options", {{"all", true}, {"filters", {{"name", {name}}}}}}});
    EXPECT_EQ(left.text, "[]") << c.what;
  }
  // A command that exits at once: when it has ended by the check it is
  // "stopped" and removed; the engine may still see it running.
  const std::string quick = container_test_name("quick");
  const auto got = calls.answer("create_and_run_container",
                                {{"params", {{"name", quick}}}, {"config", {{"Image", testing::kTestImage}, {"Cmd", {"true"}}}}});
  // Both outcomes are right here, as they depend on how fast the command ends. If the call
  // resolved, the test removes the container; if it was rejected, the command must have done so.
  // The listing after this is empty either way.
  if (got.resolved) {
    calls.answer("remove_container", {{"name", quick}, {"options", {{"v", true}, {"force", true}}}});
  } else {
    EXPECT_NE(got.text.find("is stopped after start; expected running"), std::string::npos) << got.text;
  }
  EXPECT_EQ(calls.answer("list_container", {{"options", {{"all", true}, {"filters", {{"name", {quick}}}}}}}).text, "[]");

  const std::string runs = container_test_name("runs");
  const auto ok = calls.answer("create_and_run_container", create_args(runs, {"sleep", "300"}));
  ASSERT_TRUE(ok.resolved) << ok.text;
  // The answer holds two members even though the command also started the container.
  EXPECT_EQ(ok.value().size(), 2U);
  EXPECT_TRUE(calls.answer("inspect_container_config", {{"name", runs}}).value()["State"]["Running"].get<bool>());
  EXPECT_EQ(calls.answer("remove_container", {{"name", runs}, {"options", {{"v", true}, {"force", true}}}}).text, "null");
}

// The commit's answer says nothing about the new image on this engine, so the test looks the image
// up by its name.
TEST(ContainerCommands, CommitAnswersOnlyIdAndExpected) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  const std::string name = container_test_name("commit");
  ASSERT_TRUE(calls.answer("create_container", create_args(name, {"true"})).resolved);
  const std::string repo = "tw-c42-commit-" + std::to_string(::getpid());
  // The engine's reply holds only "Id": the answer is {}.
  const auto committed = calls.answer("commit_container", {{"name", name}, {"options", {{"repo", repo}, {"tag", "1"}, {"x", 2}}}});
  EXPECT_EQ(committed.text, "{}");
  // Shows that the commit took place and that `repo` and `tag` reached the engine, which the {}
  // answer cannot tell.
  const auto inspected = calls.answer("inspect_image", {{"image", repo + ":1"}});
  EXPECT_TRUE(inspected.resolved) << inspected.text;
  // Options that are missing, null, of a wrong member type, or a list too short for the record.
  // The message has to name the options and must not be an engine error, as the arguments fail
  // before a request is sent.
  for (const nlohmann::json& bad : {nlohmann::json{{"name", name}}, nlohmann::json{{"name", name}, {"options", nullptr}},
                                   nlohmann::json{{"name", name}, {"options", {{"pause", "no"}}}},
                                   nlohmann::json{{"name", name}, {"options", {"r"}}}}) {
    const auto got = calls.answer("commit_container", bad);
    EXPECT_FALSE(got.resolved);
    EXPECT_NE(got.text.find("options"), std::string::npos) << bad << ": " << got.text;
    EXPECT_EQ(got.text.find("DockerApiError"), std::string::npos) << bad << ": " << got.text;
  }
  // An empty options object is enough for a commit, so this call gets as far as the engine, which
  // does not know the container.
  const auto unknown = calls.answer("commit_container", {{"name", name + "-none"}, {"options", nlohmann::json::object()}});
  EXPECT_NE(unknown.text.find("\"type\":\"DockerApiError\",\"message\":\"Docker responded with status code 404: "), std::string::npos) << unknown.text;
  calls.answer("remove_image", {{"image", repo + ":1"}, {"options", {{"force", true}}}});
  EXPECT_EQ(calls.answer("remove_container", {{"name", name}, {"options", {{"v", false}, {"force", true}}}}).text, "null");
}

// Exact requests the real engine does not show.
TEST(ContainerCommands, RequestShapesOnAScriptedEngine) {
  // Each entry pairs a request with the status and body it is answered with. The commit's reply
  // has keys of both spellings and an extra one, so that the filtering of the answer shows.
  testing::ScriptedEngine scripted({
      {"GET /version", {200, R"({"ApiVersion":"1.43","Version":"24.0.0"})"}},
      {"POST /containers/c1/stop", {204, ""}},
      {"POST /containers/c1/restart", {204, ""}},
      {"DELETE /containers/c1", {204, ""}},
      {"POST /commit", {201, R"({"ID":"sha256:1","Expected":"e","Id":"x","Other":1})"}},
  });
  EngineCommands calls(scripted.socket_path());
  calls.answer("stop_container", {{"name", "c1"}});
  calls.answer("stop_container", {{"name", "c1"}, {"timeout", 7}});
  calls.answer("restart_container", {{"name", "c1"}, {"timeout", nullptr}});
  calls.answer("remove_container", {{"name", "c1"}});
  calls.answer("remove_container", {{"name", "c1"}, {"options", {{"v", true}, {"force", false}}}});
  // Options may also come as a list in member order: repo, tag, comment, author, pause. The nulls
  // and "m" and false here become `repo=&tag=&comment=m&author=&pause=false` in the request.
  EXPECT_EQ(calls.answer("commit_container", {{"name", "c1"}, {"options", {nullptr, nullptr, "m", nullptr, false}}}).text,
            R"({"ID":"sha256:1","Expected":"e"})");
  std::vector<std::string> seen;
  for (auto r : scripted.requests()) {
    if (r.find("/version") != std::string::npos) continue;
    // Without the version prefix.
    if (auto at = r.find(" /v"); at != std::string::npos) r.erase(at + 1, r.find('/', at + 2) - at - 1);
    seen.push_back(r);
  }
  // The requests in the order of the calls. A null timeout sends no `t`, just as a missing one
  // does. Without options a removal has no query, but with options every flag is written,
  // including `link`, which the call did not give.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "POST /containers/c1/stop",
                      "POST /containers/c1/stop?t=7",
                      "POST /containers/c1/restart",
                      "DELETE /containers/c1",
                      "DELETE /containers/c1?v=true&force=false&link=false",
                      "POST /commit?container=c1&repo=&tag=&comment=m&author=&pause=false",
                  }));
}

}  // namespace
}  // namespace tidewharf::gui::commands
