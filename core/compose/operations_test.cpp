// The project operations on the test engine, with the docker stand-in
// forwarding compose to Debian's docker-compose, so deployments make real
// labelled containers.
#include "core/compose/operations.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "core/compose/plain_docker_test_support.hpp"
#include "core/container/engine_test_support.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/compose_docker.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::compose {
namespace {

using nlohmann::json;
using testing::run_async;

// A service's body, indented to sit right under a "  name:" line. The trap makes the shell end
// with code 0 on the TERM that a stop sends. The shell runs a trap only once its foreground
// command ends, so the one-second sleeps bound that delay.
constexpr const char* kService =
    "    image: tidewharf-test:latest\n"
    "    command: [\"sh\", \"-c\", \"trap 'exit 0' TERM; while true; do sleep 1; done\"]\n";

class ComposeEngine : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running, so the bodies dereference engine_ without a
  // check of their own.
  void SetUp() override {
    std::string why;
    engine_ = ::tidewharf::testing::test_engine(&why);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    client_ = container::client_of(*engine_);
    path_.emplace("PATH", docker_.path_with_stand_in());
    cli_ = ComposeCli{host_resolver::DockerClient::local("LOCALHOST", engine_->socket_path),
                      {.detected_kind = host_resolver::RuntimeKind::Docker}, {}};
  }

  // A container of `project` made straight through the engine, in `state`.
  std::string labelled(const std::string& project, const std::string& name, const std::string& state,
                       json labels = json::object(), json config = json::object()) {
    // The project label is set on top of the caller's labels, so a caller can add the working
    // folder or the config files but cannot lose the grouping.
    labels[std::string(kProjectLabel)] = project;
    config["Image"] = ::tidewharf::testing::kTestImage;
    // The braces build JSON arrays, the form the engine takes for a command. "true" ends at once,
    // which gives the exited state; "sleep 60" leaves a running container about a minute for the
    // checks.
    config["Cmd"] = state == "exited" ? json{"true"} : json{"sleep", "60"};
    config["Labels"] = labels;
    run_async(engine::create_container_raw(client_, name, std::nullopt, config));
    // Noted before the start, so that a container whose start throws is still on the list to be
    // removed.
    removed_.names.push_back(name);
    if (state != "created") run_async(engine::start_container_raw(client_, name));
    // Polls at most 100 times, 20 ms apart, so about 2 seconds. When the time runs out the name is
    // returned all the same, and the caller's own check on the state is what fails.
    if (state == "exited") {
      for (int i = 0; i < 100 && inspect(name)["State"]["Status"] != "exited"; ++i) ::usleep(20000);
    }
    return name;
  }
  json inspect(const std::string& name) { return run_async(engine::inspect_container_raw(client_, name)); }
  bool exists(const std::string& name) {
    return ::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + name + "/json").status == 200;
  }
  int network_status(const std::string& name) {
    return ::tidewharf::testing::engine_request(*engine_, "GET", "/networks/" + name).status;
  }
  // The engine may hold projects of other runs or of the machine's user, so only names that begin
  // with `tag` are kept. The order of the listing is left as it came, which lets a test check the
  // sorting.
  std::vector<ComposeProjectSummary> projects_of(const std::string& tag) {
    std::vector<ComposeProjectSummary> mine;
    for (auto& p : run_async(list_compose_projects(client_))) {
      if (p.name.rfind(tag, 0) == 0) mine.push_back(std::move(p));
    }
    return mine;
  }
  // Turns the outcome into text: the error's message, or an empty string when the deployment went
  // through. Callers that expect a failure compare with "". An exception of another type passes
  // through and fails the test.
  std::string deploy_error(const std::string& project, const std::string& content) {
    try {
      run_async(deploy_compose_stack(cli_, stacks_.path(), {content, project, {}}));
    } catch (const error::CoreApiError& e) {
      return e.what();
    }
    return "";
  }

  std::optional<::tidewharf::testing::TestEngine> engine_;
  // Only a value to construct the member with, on a socket path that does not exist; SetUp
  // replaces it once the engine is known.
  engine::EngineClient client_{engine::EngineEndpoint::unix_socket("/nonexistent")};
  ::tidewharf::testing::ScriptedDocker docker_{{{"mode", "forward"}}};
  // Empty until SetUp, so PATH stays untouched when the engine is missing and the test is skipped.
  std::optional<::tidewharf::testing::ScopedEnv> path_;
  ComposeCli cli_;
  ::tidewharf::testing::TempDir stacks_{"tw-stacks"};
  // Declared last, so the containers go first.
  container::Removed removed_{client_, {}};
  // The process id keeps the names of two test processes running at once apart, and gives
  // projects_of its prefix.
  const std::string tag_ = "twc" + std::to_string(::getpid());
};

// Three projects cover the three statuses: all running, none running and a mix. Their names differ
// in case and in length to pin down the order of the listing.
TEST_F(ComposeEngine, ListingGroupsSortsAndCounts) {
  const json first = {{std::string(kWorkingDirLabel), "/w/one"}, {std::string(kConfigFilesLabel), "a.yml,b.yml"}};
  const json other = {{std::string(kWorkingDirLabel), "/w/two"}};
  labelled(tag_ + "ab", tag_ + "-ab1", "running", first);
  labelled(tag_ + "ab", tag_ + "-ab2", "exited", other);
  labelled(tag_ + "a", tag_ + "-a1", "created");
  labelled(tag_ + "a", tag_ + "-a2", "exited");
  labelled(tag_ + "B", tag_ + "-b1", "running");
  auto projects = projects_of(tag_);
  ASSERT_EQ(projects.size(), 3u);
  // Names sort by byte value, not by alphabet: 'B' (0x42) comes before 'a' (0x61), and "a" before
  // the longer "ab". The last two numbers are the containers in all and those running.
  EXPECT_EQ(projects[0], (ComposeProjectSummary{tag_ + "B", ComposeStatus::Running, std::nullopt, std::nullopt, 1, 1}));
  // One created and one exited container: with none running the project counts as exited, 2 in all
  // and 0 running.
  EXPECT_EQ(projects[1], (ComposeProjectSummary{tag_ + "a", ComposeStatus::Exited, std::nullopt, std::nullopt, 2, 0}));
  EXPECT_EQ(projects[2].name, tag_ + "ab");
  // One of the two containers runs, which is neither Running nor Exited.
  EXPECT_EQ(projects[2].status, ComposeStatus::Partial);
  EXPECT_EQ(projects[2].running_count, 1u);
  // The engine lists newest first: the exited container's labels lead.
  EXPECT_EQ(projects[2].working_dir, "/w/two");
  // The older container does have a config files label, but the fields are not merged across
  // containers: the one that leads has no such label, so the field stays empty.
  EXPECT_EQ(projects[2].config_files, std::nullopt);
}

TEST_F(ComposeEngine, RemovalClearsContainersNetworksAndTheStackFile) {
  const std::string project = tag_ + "rm";
  // A path under "Volumes" with an empty object asks the engine for an anonymous volume mounted
  // there.
  labelled(project, project + "-1", "running", json::object(), {{"Volumes", {{"/data", json::object()}}}});
  labelled(project, project + "-2", "created");
  // The engine made up the volume's name, so it has to be read while the container can still be
  // inspected.
  const std::string volume = inspect(project + "-1")["Mounts"][0]["Name"];
  // The two networks are found in different ways: this one carries the project label under a name
  // of its own, the next has no label and only the name "<project>_default".
  const std::string label_body =
      json{{"Name", project + "-net"}, {"Labels", {{std::string(kProjectLabel), project}}}}.dump();
  // Asserted, because the 404 checks after the removal would also pass for a network that was
  // never created.
  ASSERT_EQ(::tidewharf::testing::engine_request(*engine_, "POST", "/networks/create", label_body).status, 201);
  ASSERT_EQ(::tidewharf::testing::engine_request(*engine_, "POST", "/networks/create",
                                                 json{{"Name", project + "_default"}}.dump())
                .status,
            201);
  std::filesystem::create_directories(stacks_ / project);
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the removal looks at the folder.
  std::ofstream(stacks_ / project / "compose.yml") << "services: {}\n";
  const auto message = run_async(compose_remove(client_, stacks_.path(), {project, true}));
  // The count takes in the container that was running and the one that was never started.
  EXPECT_EQ(message, "Removed 2 containers");
  EXPECT_FALSE(exists(project + "-1"));
  EXPECT_FALSE(exists(project + "-2"));
  // removeVolumes took the container's anonymous volume with it.
  EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "GET", "/volumes/" + volume).status, 404);
  EXPECT_EQ(network_status(project + "-net"), 404);
  EXPECT_EQ(network_status(project + "_default"), 404);
  // The folder held nothing but compose.yml, so it goes along with the file.
  EXPECT_FALSE(std::filesystem::exists(stacks_ / project));

  // Nothing left: no container removed, and another file keeps the folder.
  std::filesystem::create_directories(stacks_ / project);
  std::ofstream(stacks_ / project / "compose.yml") << "services: {}\n";
  std::ofstream(stacks_ / project / "notes.txt") << "keep\n";
  EXPECT_EQ(run_async(compose_remove(client_, stacks_.path(), {project, std::nullopt})), "Removed 0 containers");
  EXPECT_FALSE(std::filesystem::exists(stacks_ / project / "compose.yml"));
  EXPECT_TRUE(std::filesystem::exists(stacks_ / project / "notes.txt"));

  // A name that is not one path component touches nothing at all.
  labelled("a/b" + tag_, tag_ + "-slash", "created");
  try {
    // The container made above does carry this project label, so a removal that looked at labels
    // alone would find it. Its own name is separate, as a container's name cannot hold a slash.
    run_async(compose_remove(client_, stacks_.path(), {"a/b" + tag_, std::nullopt}));
    ADD_FAILURE() << "removed a project named with a slash";
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.kind(), error::CoreApiError::Kind::InvalidParam);
  }
  // The container is still there, so the name was refused before the removal began.
  EXPECT_TRUE(exists(tag_ + "-slash"));
}

// One project taken through its whole life. Each step starts from the state the one before left,
// so the order matters: a failed first deployment, a good one, a failed redeployment, the actions,
// then the removal.
TEST_F(ComposeEngine, DeployActionsAndRollback) {
  const std::string project = tag_ + "dep";
  // Two services with the same body, so that an action on one can be told from an action on the
  // project.
  const std::string good = std::string("services:\n  web:\n") + kService + "  db:\n" + kService;
  const std::filesystem::path file = stacks_ / project / "compose.yml";

  // A first deployment that fails leaves no folder behind.
  EXPECT_NE(deploy_error(project, "services:\n  web: {}\n"), "");
  // "web: {}" names neither an image nor a build, which compose refuses. The folder had to be
  // created to hold the file, so its absence shows that it was cleared away again.
  EXPECT_FALSE(std::filesystem::exists(stacks_ / project));

  auto result = run_async(deploy_compose_stack(cli_, stacks_.path(), {good, project, {}}));
  EXPECT_EQ(result.warning, std::nullopt);
  // Compose named these containers itself, as project, service and number. Listing them here has
  // them removed even when a later check ends the test early.
  removed_.names.insert(removed_.names.end(), {project + "_web_1", project + "_db_1"});
  auto listed = projects_of(project);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].status, ComposeStatus::Running);
  EXPECT_EQ(listed[0].container_count, 2u);
  // Compose puts its working folder in a label, so this also shows that the deployment ran inside
  // the stack's folder.
  EXPECT_EQ(listed[0].working_dir, (stacks_ / project).string());

  // A failing redeployment puts the running stack's file back.
  EXPECT_NE(deploy_error(project, "services:\n  web: {}\n"), "");
  // The whole text is compared: the failed deployment had already replaced the file with its own
  // content.
  EXPECT_EQ(::tidewharf::testing::read_file(file), good);

  ipc::ComposeGlobalOptions options{.project_name = project, .working_dir = (stacks_ / project).string(),
                                    .config_files = file.string()};
  // With a service named, the stop must reach that one alone: db ends and web keeps running, which
  // makes the project Partial.
  run_async(run_compose_project_action(cli_, {ComposeAction::Stop{{{options, "db"}}}}));
  EXPECT_EQ(inspect(project + "_db_1")["State"]["Status"], "exited");
  EXPECT_EQ(inspect(project + "_web_1")["State"]["Status"], "running");
  EXPECT_EQ(projects_of(project)[0].status, ComposeStatus::Partial);
  // Without a service the start applies to the whole project, so it brings back db, the one that
  // was stopped.
  run_async(run_compose_project_action(cli_, {ComposeAction::Start{{{options, std::nullopt}}}}));
  EXPECT_EQ(inspect(project + "_db_1")["State"]["Status"], "running");
  run_async(run_compose_project_action(cli_, {ComposeAction::Restart{{{options, "web"}}}}));
  // On a project that already runs, `up` has to succeed too and leave it running.
  run_async(run_compose_project_action(cli_, {ComposeAction::Up{{.options = options}}}));
  EXPECT_EQ(projects_of(project)[0].status, ComposeStatus::Running);

  // An unknown service fails with compose's own error text.
  try {
    run_async(run_compose_project_action(cli_, {ComposeAction::Stop{{{options, "nope"}}}}));
    ADD_FAILURE() << "stopped a service the project lacks";
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.code(), "other_error");
    EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos) << e.what();
  }

  // The removal works from the engine's labels, so it finds the containers compose made just as it
  // finds those the tests make by hand.
  EXPECT_EQ(run_async(compose_remove(client_, stacks_.path(), {project, std::nullopt})), "Removed 2 containers");
  EXPECT_TRUE(projects_of(project).empty());
  EXPECT_EQ(network_status(project + "_default"), 404);
  EXPECT_FALSE(std::filesystem::exists(stacks_ / project));
}

TEST_F(ComposeEngine, ScriptedRunsAnswerOutputErrorsAndHints) {
  docker_.set_script({{"mode", "record"},
                      {"actions",
                       {{"up", {{"output", json::array({json::array({"stdout", "  started \n"}),
                                                         json::array({"stderr", "noise\n"})})}}},
                        {"stop",
                         {{"output", json::array({json::array({"stderr", "client API version 1.52 is too new\n"})})},
                          {"exit", 1}}}}}});
  ipc::ComposeGlobalOptions options{.project_name = "p", .working_dir = stacks_.path().string()};
  // A run that succeeds answers with its standard output as it came, spaces and newline included,
  // and without the text from standard error.
  EXPECT_EQ(run_async(run_compose_project_action(cli_, {ComposeAction::Up{{.options = options}}})), "  started \n");
  auto calls = docker_.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The options name no config files, so there is no -f, and compose looks for its file in the
  // working folder checked next.
  EXPECT_EQ(calls[0]["argv"], json({"compose", "-p", "p", "up", "-d"}));
  EXPECT_EQ(calls[0]["cwd"], stacks_.path().string());
  EXPECT_EQ(calls[0]["DOCKER_HOST"], "unix://" + engine_->socket_path);
  // A variable that compose did not get shows up as null in the record. The Podman run below gets
  // "0" here instead.
  EXPECT_EQ(calls[0]["DOCKER_BUILDKIT"], nullptr);

  ::tidewharf::testing::ScopedEnv unset("DOCKER_API_VERSION", std::nullopt);
  // Podman has to come last, since the checks after the loop read the environment of the latest
  // call.
  for (const auto kind : {host_resolver::RuntimeKind::Docker, host_resolver::RuntimeKind::Podman}) {
    cli_.runtime = {.detected_kind = kind, .server_api_version = "1.41"};
    try {
      run_async(run_compose_project_action(cli_, {ComposeAction::Stop{{{options, std::nullopt}}}}));
      ADD_FAILURE() << "a failed stop succeeded";
    } catch (const error::CoreApiError& e) {
      const std::string text = e.what();
      if (kind == host_resolver::RuntimeKind::Docker) {
        // For Docker the error text is passed on untouched, down to its final newline.
        EXPECT_EQ(text, "client API version 1.52 is too new\n");
      } else {
        // For Podman a hint leads, then a blank line, then compose's own text without its final
        // newline. The 36 characters compared at the end are the two newlines and the 34 of the
        // message.
        EXPECT_EQ(text.substr(0, 30), "This Docker CLI and Podman's c");
        EXPECT_EQ(text.substr(text.size() - 36), "\n\nclient API version 1.52 is too new");
      }
    }
  }
  // The version handed to compose is 1.44, not the 1.41 that the runtime above reports.
  EXPECT_EQ(docker_.calls().back()["DOCKER_API_VERSION"], "1.44");
  EXPECT_EQ(docker_.calls().back()["DOCKER_BUILDKIT"], "0");

  // Without a docker program anywhere it searched.
  ::tidewharf::testing::ScopedEnv no_path("PATH", "/nonexistent");
  // The error has to come from the search for the program, so the script set above, which would
  // answer a stop, plays no part.
  try {
    run_async(run_compose_project_action(cli_, {ComposeAction::Stop{{{options, std::nullopt}}}}));
    ADD_FAILURE() << "ran without a docker program";
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.code(), "other_error");
    EXPECT_EQ(std::string(e.what()).substr(0, 37), "docker CLI not found on PATH or in kn");
  }
}

// The docker command line without its compose command: the call says so,
// not the command line's "unknown shorthand flag: 'p' in -p".
TEST_F(ComposeEngine, ADockerWithoutComposeAnswersThatComposeIsMissing) {
  const auto docker = docker_without_compose();
  if (!docker) GTEST_SKIP() << "this machine's docker has its compose command";
  ::tidewharf::testing::ScopedEnv only_docker("PATH", docker->parent_path().string());
  ipc::ComposeGlobalOptions options{.project_name = "p", .working_dir = stacks_.path().string()};
  // The list's elements are const, so each is copied into `action`, which can then be moved into
  // the call.
  for (ComposeAction action : {ComposeAction{ComposeAction::Stop{{{options, std::nullopt}}}},
                               ComposeAction{ComposeAction::Up{{.options = options}}}}) {
    try {
      run_async(run_compose_project_action(cli_, std::move(action)));
      ADD_FAILURE() << "compose ran without its command";
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.code(), "other_error");
      // rfind from position 0 tests for a prefix: it gives 0 only when the text starts that way,
      // whatever follows.
      EXPECT_EQ(std::string(e.what()).rfind("docker compose is not installed", 0), 0u) << e.what();
    }
  }
  // The same check also catches a deployment that succeeds: deploy_error then gives "", for which
  // rfind answers npos and not 0.
  EXPECT_EQ(deploy_error(tag_ + "nocompose", "services:\n  web:\n" + std::string(kService)).rfind(
                "docker compose is not installed", 0),
            0u);
}

TEST_F(ComposeEngine, DeploymentWarnsOfDrivePathsOnlyOnWsl2) {
  // No action is scripted, so `up` simply succeeds. Nothing is mounted, and the Windows path need
  // not exist.
  docker_.set_script({{"mode", "record"}});
  const std::string content = "services:\n  web:\n    volumes:\n      - C:\\data:/data\n";
  ComposeCli wsl{host_resolver::DockerClient::wsl2("tidewharf-backend", 2375),
                 {.detected_kind = host_resolver::RuntimeKind::Docker}, {}};
  auto warned =
      run_async(deploy_compose_stack(wsl, stacks_.path(), {content, "win", {{"DOCKER_HOST", "tcp://10.0.0.2:2375"}}}));
  // Asserted, because the next line dereferences the warning.
  ASSERT_TRUE(warned.warning);
  EXPECT_EQ(warned.warning->substr(0, 50), "WARNING: Compose file contains Windows-style paths");
  const auto call = docker_.calls().back();
  const auto file = stacks_ / "win" / "compose.yml";
  // A deployment names its file with -f, unlike an action whose options give no config files.
  EXPECT_EQ(call["argv"], json({"compose", "-f", file.string(), "-p", "win", "up", "-d"}));
  EXPECT_EQ(call["cwd"], (stacks_ / "win").string());
  // The stack's own DOCKER_HOST wins over the connection's.
  EXPECT_EQ(call["DOCKER_HOST"], "tcp://10.0.0.2:2375");
  // The same content under the same project name, but over the local connection: the warning
  // depends on the connection and not on the text alone.
  EXPECT_EQ(run_async(deploy_compose_stack(cli_, stacks_.path(), {content, "win", {}})).warning, std::nullopt);
}

// The connections a deployment's compose runs over: only the DOCKER_HOST
// its compose gets differs (for a saved SSH host, its forward's socket).
struct ConnectionKind {
  const char* kind;
  host_resolver::DockerClient client;
  // What the recorded call must show as DOCKER_HOST.
  std::string docker_host;
};

std::vector<ConnectionKind> connection_kinds() {
  using host_resolver::DockerClient;
  return {
      {"local", DockerClient::local("LOCALHOST", "/tmp/tw-engine.sock"), "unix:///tmp/tw-engine.sock"},
      {"tcp", DockerClient::tcp("tcp-host", "tcp://127.0.0.1:2375"), "tcp://127.0.0.1:2375"},
      {"ssh", DockerClient::remote("far", "unix:///tmp/tw-forward.sock"), "unix:///tmp/tw-forward.sock"},
  };
}

// Each way a deployment ends, over an earlier stack and as a first one, on
// each kind of connection: what it answers and what compose.yml holds
// after it. A finished run keeps the new file; a failed one puts the
// earlier file back (or leaves no stack), and answers with its own error
// unless the earlier file cannot be written back, whose error it then
// answers; without a docker program the written file stays, for a stack
// that can be brought up once one is installed.
TEST(ComposeDeploy, EachEndingAnswersAndLeavesTheComposeFileAsItShould) {
  ::tidewharf::testing::ScriptedDocker docker;
  ::tidewharf::testing::ScopedEnv path("PATH", docker.path_with_stand_in());
  ::tidewharf::testing::TempDir stacks("tw-stacks");
  using Kind = error::CoreApiError::Kind;
  // What compose.yml is after the deployment.
  enum class Left { NewText, EarlierText, NoStack, AFolder };
  struct Outcome {
    std::optional<Kind> failure;  // none: it answered
    // Compared as a prefix, and only when a failure is expected, so it stays empty for a
    // deployment that answers.
    std::string message_start;
    Left left;
  };
  // One scripted run with its two expectations, since a failure has an earlier file to put back in
  // one case and nothing in the other.
  struct Ending {
    const char* name;
    json script;
    bool without_docker;
    Outcome over_earlier;
    Outcome first;
  };
  const json up_fails = {{"output", json::array({json::array({"stderr", "boom: up failed\n"})})}, {"exit", 1}};
  // The same failure, with a folder put in the place of compose.yml first, so that writing the
  // earlier text back fails with EISDIR.
  json folder_then_fails = up_fails;
  folder_then_fails["folders"] = json::array({"compose.yml"});
  const Outcome answered{std::nullopt, "", Left::NewText};
  // Used for both cases: over an earlier stack too, the new text stays and the earlier one is not
  // put back.
  const Outcome not_found{Kind::Other, "docker CLI not found on PATH or in kn", Left::NewText};
  const std::vector<Ending> endings = {
      {"up succeeds", {{"mode", "record"}}, false, answered, answered},
      {"up exits 1", {{"mode", "record"}, {"actions", {{"up", up_fails}}}}, false,
       {Kind::Other, "boom: up failed", Left::EarlierText}, {Kind::Other, "boom: up failed", Left::NoStack}},
      {"docker not found", {{"mode", "record"}}, true, not_found, not_found},
      // The earlier file cannot be written over the folder: that write's
      // error is the answer. A first deployment has nothing to write back.
      {"up replaces compose.yml by a folder and exits 1",
       {{"mode", "record"}, {"actions", {{"up", folder_then_fails}}}},
       false,
       {Kind::Io, std::error_code(EISDIR, std::generic_category()).message(), Left::AFolder},
       {Kind::Other, "boom: up failed", Left::NoStack}},
  };
  const std::string earlier = "services:\n  earlier: {}\n";
  const std::string newer = "services:\n  newer: {}\n";
  // Three connections, four endings and two starting points make 24 deployments.
  for (const ConnectionKind& connection : connection_kinds()) {
    const ComposeCli cli{connection.client, {.detected_kind = host_resolver::RuntimeKind::Docker}, {}};
    for (const Ending& ending : endings) {
      for (const bool over_earlier : {true, false}) {
        SCOPED_TRACE(std::string(connection.kind) + ", " + ending.name + (over_earlier ? ", over a stack" : ", first"));
        const std::string project = std::string("stack-") + connection.kind;
        const auto folder = stacks / project;
        // The project's name depends on the connection alone, so the folder may still hold what
        // the previous ending left.
        std::filesystem::remove_all(folder);
        if (over_earlier) {
          std::filesystem::create_directories(folder);
          std::ofstream(folder / "compose.yml") << earlier;
        }
        docker.set_script(ending.script);
        // Without this, the last recorded call could be one from an earlier round.
        docker.clear_calls();
        std::optional<::tidewharf::testing::ScopedEnv> no_docker;
        if (ending.without_docker) no_docker.emplace("PATH", "/nonexistent");
        // Kept beyond the catch block, so that answers and failures go through the same checks
        // below.
        std::optional<error::CoreApiError> failure;
        try {
          const auto result = run_async(deploy_compose_stack(cli, stacks.path(), {newer, project, {}}));
          EXPECT_EQ(result.warning, std::nullopt);
        } catch (const error::CoreApiError& e) {
          failure = e;
        }
        no_docker.reset();
        const Outcome& expected = over_earlier ? ending.over_earlier : ending.first;
        // Asserted, because the kind is read from expected.failure below, which must then hold a
        // value.
        ASSERT_EQ(failure.has_value(), expected.failure.has_value()) << (failure ? failure->what() : "answered");
        if (failure) {
          EXPECT_EQ(failure->kind(), *expected.failure) << failure->what();
          EXPECT_EQ(std::string(failure->what()).rfind(expected.message_start, 0), 0u) << failure->what();
        }
        if (!ending.without_docker) {
          const auto calls = docker.calls();
          ASSERT_FALSE(calls.empty());
          EXPECT_EQ(calls.back()["DOCKER_HOST"], connection.docker_host);
        }
        const auto file = folder / "compose.yml";
        switch (expected.left) {
          case Left::NewText:
            EXPECT_EQ(::tidewharf::testing::read_file(file), newer);
            break;
          case Left::EarlierText:
            EXPECT_EQ(::tidewharf::testing::read_file(file), earlier);
            break;
          case Left::NoStack:
            // The folder itself must be gone, not just the file in it.
            EXPECT_FALSE(std::filesystem::exists(folder));
            break;
          case Left::AFolder:
            EXPECT_TRUE(std::filesystem::is_directory(file));
            break;
        }
      }
    }
  }
}

// A deployment that does not finish leaves the stack as it was, over each
// kind of connection (only the DOCKER_HOST its compose gets differs): one
// abandoned while its `up` runs (its client left) puts the earlier
// compose.yml back, or leaves no stack when there was none, and its docker
// is gone; one that finishes keeps its new file.
TEST(ComposeDeploy, AnAbandonedDeploymentLeavesTheStackAsItWas) {
  ::tidewharf::testing::ScriptedDocker docker;
  ::tidewharf::testing::ScopedEnv path("PATH", docker.path_with_stand_in());
  ::tidewharf::testing::TempDir stacks("tw-stacks");
  // An `up` that does not end by itself, so the deployment can only end by being given up.
  const json hang = {{"mode", "record"}, {"actions", {{"up", {{"hang", true}}}}}};
  for (const ConnectionKind& row : connection_kinds()) {
    SCOPED_TRACE(row.kind);
    const ComposeCli cli{row.client, {.detected_kind = host_resolver::RuntimeKind::Docker}, {}};
    const std::string project = std::string("stack-") + row.kind;
    const auto folder = stacks / project;
    const auto file = folder / "compose.yml";
    // The pid of the deployment's `up`, once the stand-in has logged it.
    const auto up_pid = [&]() -> std::optional<int> {
      for (const auto& call : docker.calls()) {
        const auto& argv = call["argv"];
        // Matching DOCKER_HOST as well as "up" ties the process to this row's connection.
        if (std::find(argv.begin(), argv.end(), "up") != argv.end() && call["DOCKER_HOST"] == row.docker_host)
          return call["pid"].get<int>();
      }
      return std::nullopt;
    };
    // Starts a deployment of `content`, gives it up once its `up` is on record, and checks that
    // both the call and its docker process end. What is left on disk is for the caller to check.
    const auto abandoned = [&](const std::string& content) {
      // An `up` left on record from the previous deployment would meet the condition at once, and
      // the new one would be given up before it reached compose.
      docker.clear_calls();
      docker.set_script(hang);
      const auto run = ::tidewharf::testing::abandon_when(
          deploy_compose_stack(cli, stacks.path(), {content, project, {}}), [&] { return up_pid().has_value(); });
      EXPECT_TRUE(run.ready) << "the deployment never ran up";
      EXPECT_TRUE(run.ended);
      EXPECT_TRUE(run.failure) << "an abandoned deployment answered";
      // Without a pid the check on run.ready has already failed, and there is no process to look
      // for.
      if (const auto pid = up_pid()) {
        // Polled, as the process may take a moment to disappear after the call has ended.
        EXPECT_TRUE(::tidewharf::testing::eventually([&] { return ::tidewharf::testing::process_ended(*pid); }))
            << "docker still runs after the call was given up";
      }
    };

    abandoned("services:\n  first: {}\n");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a first deployment left its stack";

    // Replaces the hanging script, so that this deployment finishes and leaves the earlier file
    // for the next step.
    docker.set_script({{"mode", "record"}});
    const std::string earlier = "services:\n  earlier: {}\n";
    run_async(deploy_compose_stack(cli, stacks.path(), {earlier, project, {}}));
    EXPECT_EQ(::tidewharf::testing::read_file(file), earlier);

    abandoned("services:\n  newer: {}\n");
    EXPECT_EQ(::tidewharf::testing::read_file(file), earlier);
  }
}

}  // namespace
}  // namespace tidewharf::core::compose
