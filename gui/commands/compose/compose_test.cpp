// The compose project commands through the command handler, with the docker
// stand-in recording their runs, and forwarding them to the compose command
// line for a real project on the test engine.
#include "gui/commands/compose/compose.hpp"

#include <filesystem>
#include <fstream>

#include "gui/commands/compose/compose_test_support.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;
using test_support::ComposeCommandTest;

class ComposeCommands : public ComposeCommandTest {
 protected:
  void SetUp() override {
    connect("/run/tw-compose-nowhere.sock");
    // Tests that need a failure or other output replace this script with their own.
    docker_.set_script({{"mode", "record"},
                        {"actions", {{"default", {{"output", json::array({output("stdout", "done\n")})}}}}}});
  }
};

TEST_F(ComposeCommands, ActionsPassTheirArgumentsEnvironmentAndFolder) {
  const std::string folder = dir_.path().string();
  struct Case {
    const char* command;
    json options;
    json argv;
  };
  // The config file list is split at commas, trimmed and stripped of blanks: " a.yml , ,b.yml"
  // gives two -f options. A service follows "--", so a name starting with a dash cannot be taken
  // for an option. A false dryRun adds nothing, and up gets -d unless detach is explicitly false.
  const std::vector<Case> cases{
      {"compose_stop",
       {{"projectName", "p"}, {"service", "db"}, {"workingDir", folder}, {"configFiles", " a.yml , ,b.yml"}},
       {"compose", "-p", "p", "-f", "a.yml", "-f", "b.yml", "stop", "--", "db"}},
      {"compose_restart", {{"projectName", "p"}}, {"compose", "-p", "p", "restart"}},
      {"compose_start",
       {{"projectName", "p"}, {"envFile", "e.env"}, {"profile", "dev"}, {"progress", "plain"}, {"dryRun", true}},
       {"compose", "-p", "p", "--env-file", "e.env", "--profile", "dev", "--progress", "plain", "--dry-run", "start"}},
      {"compose_up", {{"projectName", "p"}, {"dryRun", false}}, {"compose", "-p", "p", "up", "-d"}},
      {"compose_up", {{"projectName", "p"}, {"detach", false}}, {"compose", "-p", "p", "up"}},
      {"compose_pull", {{"projectName", "p"}, {"workingDir", folder}}, {"compose", "-p", "p", "pull"}},
      {"compose_pull", {{"projectName", "p"}, {"service", "web"}}, {"compose", "-p", "p", "pull", "--", "web"}},
  };
  for (const Case& c : cases) {
    // Each case must see only its own run, since the recorded calls otherwise add up.
    docker_.clear_calls();
    // The command's answer is the run's standard output, newline included.
    EXPECT_EQ(ok(c.command, {{"options", c.options}}), "done\n") << c.command;
    const auto calls = docker_.calls();
    ASSERT_EQ(calls.size(), 1u) << c.command;
    EXPECT_EQ(calls[0]["argv"], c.argv) << c.command;
    // The working folder is applied as the process's directory and does not appear among the
    // arguments; without one, docker runs in the test's own directory.
    EXPECT_EQ(calls[0]["cwd"], c.options.value("workingDir", std::filesystem::current_path().string())) << c.command;
    EXPECT_EQ(calls[0]["DOCKER_HOST"], "unix:///run/tw-compose-nowhere.sock") << c.command;
    // A Docker engine leaves this variable unset, in contrast to the Podman runs below.
    EXPECT_EQ(calls[0]["DOCKER_BUILDKIT"], nullptr) << c.command;
  }
}

TEST_F(ComposeCommands, PodmanRunsArePinnedAndTheirFailuresExplained) {
  set_runtime(Kind::Podman, "1.41");
  // Every subcommand fails with a message that mentions buildkit, which is what should bring up
  // the explanation.
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"default", {{"output", json::array({output("stderr", "need a buildkit session\n")})},
                                                {"exit", 1}}}}}});
  // Two commands are tried, so the Podman handling is shown to be more than one command's special
  // case.
  for (const char* command : {"compose_restart", "compose_pull"}) {
    docker_.clear_calls();
    const json failure = refused(command, {{"options", {{"projectName", "p"}}}});
    EXPECT_EQ(failure["type"], "Command") << command;
    const std::string message = failure["message"];
    EXPECT_TRUE(message.starts_with("Podman's Docker-compatible socket has no BuildKit endpoints")) << message;
    EXPECT_TRUE(message.ends_with("\n\nneed a buildkit session")) << message;
    const auto calls = docker_.calls();
    ASSERT_EQ(calls.size(), 1u) << command;
    EXPECT_EQ(calls[0]["DOCKER_BUILDKIT"], "0") << command;
    // The server's 1.41 is not passed on; the run is given 1.44 instead.
    EXPECT_EQ(calls[0]["DOCKER_API_VERSION"], "1.44") << command;
  }
}

TEST_F(ComposeCommands, CoreErrorsReachTheFrontEndThroughTheComposeMapping) {
  // Only stop is scripted here, as it is the one command in this test that should get as far as
  // docker.
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"stop", {{"output", json::array({output("stderr", "no such service: db\n")})},
                                             {"exit", 1}}}}}});
  // Docker's stderr becomes the message unchanged, keeping its final newline.
  EXPECT_EQ(refused("compose_stop", {{"options", {{"projectName", "p"}, {"service", "db"}}}}),
            command_error("no such service: db\n"));
  // A name that is no single folder is refused before anything is written.
  EXPECT_EQ(refused("deploy_compose_stack",
                    {{"composeContent", "services: {}\n"}, {"projectName", "../x"}, {"envVars", json::object()}}),
            command_error("compose project name must be a single path component"));
  // This folder is XDG_DATA_HOME for the test and is not made in advance, so its absence shows
  // that the refused deploy wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));

  set_runtime(Kind::Apple);
  EXPECT_EQ(refused("compose_up", {{"options", {{"projectName", "p"}}}}),
            command_error("Compose CLI is not supported for the Apple container engine"));
  // A merely compatible engine is refused as well, but with a more general text than the Apple
  // one.
  set_runtime(Kind::Compatible);
  EXPECT_EQ(refused("compose_pull", {{"options", {{"projectName", "p"}}}}),
            command_error("Compose CLI is not supported for the current runtime"));

  // A connection the state keeps no runtime context for.
  runtime_.run(state::set_current_connection(
      runtime_.ctx.state, core::host_resolver::DockerClient::local("LOCALHOST", "/run/tw-other.sock"), "LOCALHOST"));
  // The name is the same as the usual connection's and only the socket differs, yet the context
  // stored earlier must not be found for it.
  const std::string other_key =
      state::docker_client_key(core::host_resolver::DockerClient::local("LOCALHOST", "/run/tw-other.sock"));
  // Keeps the NotFound type instead of being turned into a Command error, so the front end can
  // tell the two apart.
  EXPECT_EQ(refused("compose_start", {{"options", {{"projectName", "p"}}}}),
            (json{{"type", "NotFound"}, {"message", "Runtime context not found for client " + other_key}}));

  // Arguments are read before anything runs.
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"compose_restart", {{"options", {{"service", "web"}}}}},
           {"compose_remove", {{"options", json::array({"p"})}}},
           {"deploy_compose_stack", {{"composeContent", "x"}, {"projectName", "p"}, {"envVars", nullptr}}},
           {"compose_pull", {{"options", json::array()}}}}) {
    // Arguments that cannot be read are refused with a bare JSON string, while errors of the
    // commands themselves are objects with a type and a message. The cases are a missing project
    // name, arrays that are too short and a null where a map is needed.
    const json refusal = refused(command, args);
    EXPECT_TRUE(refusal.is_string()) << command << ": " << refusal.dump();
  }
  // The calls are never cleared in this test, so one call in total means that no refusal above
  // started docker.
  EXPECT_TRUE(docker_.calls().size() == 1u) << "only the stop ran";
}

TEST_F(ComposeCommands, TheToolchainStatusIsCachedUntilRefreshed) {
  // The first question finds nothing cached and starts docker; the later ones depend on the answer
  // it leaves behind.
  EXPECT_EQ(ok("compose_toolchain_status"), (json{{"kind", "available"}, {"version", "2.29.1"}}));
  // A null refresh counts as not asking for one.
  EXPECT_EQ(ok("compose_toolchain_status", {{"refresh", nullptr}}), (json{{"kind", "available"}, {"version", "2.29.1"}}));
  ASSERT_EQ(docker_.calls().size(), 1u) << "the second answer is the cached one";
  EXPECT_EQ(docker_.calls()[0]["argv"], json({"compose", "version", "--short"}));
  EXPECT_EQ(docker_.calls()[0]["DOCKER_HOST"], "unix:///run/tw-compose-nowhere.sock");

  // A docker whose compose plugin is too old, first on PATH from now on.
  const auto old_docker = dir_ / "old";
  std::filesystem::create_directories(old_docker);
  std::ofstream(old_docker / "docker") << "#!/bin/sh\necho 1.29.2\n";
  // Without the execute permission the PATH search would pass over it.
  std::filesystem::permissions(old_docker / "docker", std::filesystem::perms::owner_all);
  ::tidewharf::testing::ScopedEnv old_path("PATH", old_docker.string() + ":/usr/bin:/bin");
  // The cached version is returned even though the docker now first on PATH would answer
  // differently.
  EXPECT_EQ(ok("compose_toolchain_status", {{"refresh", false}}), (json{{"kind", "available"}, {"version", "2.29.1"}}));
  // Only an explicit true probes again, and 1.29.2 is then reported as a missing plugin, not as an
  // available version.
  EXPECT_EQ(ok("compose_toolchain_status", {{"refresh", true}}), (json{{"kind", "pluginMissing"}}));
  // The editor's capability reads the refreshed answer.
  EXPECT_EQ(ok("compose_editor_check_capability"), (json{{"kind", "cliMissing"}}));
  EXPECT_EQ(docker_.calls().size(), 1u);
}

TEST(ComposeCommandParts, TheComposeMappingDiffersFromTheGeneralOneOnlyForOther) {
  using core::error::CoreApiError;
  // Reduces an error to its type tag and message, so each mapping can be compared as one pair.
  const auto mapped = [](const CoreApiError& e) {
    const auto c = compose_error_to_command_error(e);
    return std::make_pair(std::string(c.type_tag()), c.message());
  };
  // Both other and invalid_param become Command errors with their message unchanged, while
  // not_found and host_resolve keep distinct tags.
  EXPECT_EQ(mapped(CoreApiError::other("boom")), std::make_pair(std::string("Command"), std::string("boom")));
  EXPECT_EQ(mapped(CoreApiError::invalid_param("bad")), std::make_pair(std::string("Command"), std::string("bad")));
  EXPECT_EQ(mapped(CoreApiError::not_found("gone")), std::make_pair(std::string("NotFound"), std::string("gone")));
  EXPECT_EQ(mapped(CoreApiError::host_resolve("h")), std::make_pair(std::string("Other"), std::string("h")));
  // Only the tag is compared here, leaving the wording of the engine's message open.
  EXPECT_EQ(mapped(CoreApiError(core::error::DockerError::api(500, "engine says no"))).first, "DockerApiError");
}

// A project brought up, listed and removed on the test engine through the
// compose command line.
class ComposeOnTheEngine : public ComposeCommandTest {
 protected:
  void SetUp() override {
    std::string why;
    engine_ = ::tidewharf::testing::test_engine(&why);
    // GTEST_SKIP returns from SetUp and the test body is not run, so the engine is not
    // dereferenced when it is absent.
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    connect(engine_->socket_path);
    docker_.set_script({{"mode", "forward"}});
  }
  // Looks a project up by name in a fresh listing and returns null when it is not there, so a test
  // can also assert its absence.
  json project(const std::string& name) {
    for (const auto& p : ok("list_compose_projects")) {
      if (p["name"] == name) return p;
    }
    return nullptr;
  }
  std::optional<::tidewharf::testing::TestEngine> engine_;
  // The process id keeps test runs that share an engine from touching each other's projects.
  const std::string project_ = "twgc" + std::to_string(::getpid());
};

TEST_F(ComposeOnTheEngine, DeployListStopAndRemoveAProject) {
  // The trap lets the shell exit on TERM. As the container's first process it would otherwise
  // ignore the signal, and stopping would wait for the kill timeout. The short sleeps let the trap
  // run within about a second.
  const std::string content = std::string("services:\n  web:\n    image: ") + ::tidewharf::testing::kTestImage +
                              "\n    command: [\"sh\", \"-c\", \"trap 'exit 0' TERM; while true; do sleep 1; done\"]\n";
  // Lies under the XDG_DATA_HOME that the fixture points into its temporary folder, so no real
  // user data is touched.
  const auto stack = dir_ / "data" / "app.tidewharf" / "compose-stacks" / project_;
  const json deployed =
      ok("deploy_compose_stack", {{"composeContent", content}, {"projectName", project_}, {"envVars", json::object()}});
  EXPECT_TRUE(deployed["output"].is_string());
  EXPECT_EQ(deployed["warning"], nullptr);
  // The content has to be stored byte for byte as it was sent.
  EXPECT_EQ(::tidewharf::testing::read_file(stack / "compose.yml"), content);
  // Comparing the whole object also catches added or missing keys, and shows that the listing
  // reports the very folder and file the deploy wrote.
  EXPECT_EQ(project(project_),
            (json{{"name", project_}, {"status", "running"}, {"configFiles", (stack / "compose.yml").string()},
                  {"workingDir", stack.string()}, {"containerCount", 1}, {"runningCount", 1}}));
  const json options = {{"projectName", project_}, {"workingDir", stack.string()},
                        {"configFiles", (stack / "compose.yml").string()}};
  EXPECT_TRUE(ok("compose_stop", {{"options", options}}).is_string());
  // Stopping leaves the container in place, so the project is still listed, now as exited.
  EXPECT_EQ(project(project_)["status"], "exited");

  {
    // Without a data folder nothing is touched.
    ::tidewharf::testing::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    ::tidewharf::testing::ScopedEnv no_home("HOME", std::nullopt);
    // A null removeVolumes is accepted: the refusal is about the data folder, not about unreadable
    // arguments.
    EXPECT_EQ(refused("compose_remove", {{"options", {{"projectName", project_}, {"removeVolumes", nullptr}}}}),
              command_error("resolve app data directory: OS user data_dir unavailable"));
    // The container survives, so the data folder is resolved before anything is removed.
    EXPECT_EQ(project(project_)["containerCount"], 1);
  }
  // The options are given here as an array in field order, project name then removeVolumes, and
  // must work like the object form. Both variables are restored by now, so the data folder can be
  // found.
  EXPECT_EQ(ok("compose_remove", {{"options", json::array({project_, true})}}), "Removed 1 containers");
  EXPECT_EQ(project(project_), nullptr);
  // Removal takes away the stack's folder along with its containers.
  EXPECT_FALSE(std::filesystem::exists(stack));
}

}  // namespace
}  // namespace tidewharf::gui::commands
