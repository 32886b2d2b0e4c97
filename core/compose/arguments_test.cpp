/*
 * Checks the compose command lines, environments, hints and name rules against tables of inputs
 * and exact results, without running docker. Tests that depend on DOCKER_API_VERSION or PATH set
 * them through ScopedEnv, because the code under test reads the real process environment. The last
 * two tests cover neighbours of the argument code: the lookup of a program on disk, and the
 * project summary with its JSON output.
 */
#include "core/compose/arguments.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/compose/cli_command.hpp"
#include "core/compose/records.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::compose {
namespace {

using host_resolver::RuntimeContext;
using host_resolver::RuntimeKind;
using Args = std::vector<std::string>;

// The smallest options, giving just "compose -p web"; tests switch on further fields one at a
// time.
ipc::ComposeGlobalOptions web(std::optional<std::string> files = std::nullopt) {
  return {.project_name = "web", .config_files = std::move(files)};
}

TEST(ComposeArguments, GlobalAndActionArguments) {
  // Blanks around the names and an empty piece between the commas must both vanish from the "-f"
  // arguments.
  ipc::ComposeGlobalOptions every = web(" a.yml ,, b.yml ");
  every.env_file = ".env";
  every.profile = "dev";
  every.progress = "plain";
  every.dry_run = true;
  // An empty file list and an explicit false must add nothing, so the expected arguments equal
  // those of the plain options.
  ipc::ComposeGlobalOptions dry_false = web("");
  dry_false.dry_run = false;
  struct Case {
    ComposeAction action;
    Args args;
  } cases[] = {
      {{ComposeAction::Up{{.options = web()}}}, {"compose", "-p", "web", "up", "-d"}},
      {{ComposeAction::Up{{.options = web(), .detach = true}}}, {"compose", "-p", "web", "up", "-d"}},
      {{ComposeAction::Up{{.options = web(), .detach = false}}}, {"compose", "-p", "web", "up"}},
      {{ComposeAction::Up{{.options = dry_false}}}, {"compose", "-p", "web", "up", "-d"}},
      {{ComposeAction::Stop{{{web("a.yml,b.yml"), "db"}}}},
       {"compose", "-p", "web", "-f", "a.yml", "-f", "b.yml", "stop", "--", "db"}},
      // A service that looks like an option stays a service.
      {{ComposeAction::Restart{{{web(",a.yml, ,"), "-v"}}}},
       {"compose", "-p", "web", "-f", "a.yml", "restart", "--", "-v"}},
      {{ComposeAction::Start{{{every, std::nullopt}}}},
       {"compose", "-p", "web", "-f", "a.yml", "-f", "b.yml", "--env-file", ".env", "--profile", "dev", "--progress",
        "plain", "--dry-run", "start"}},
  };
  // Compares whole vectors, so the order of the arguments is checked along with their presence.
  for (const auto& c : cases) EXPECT_EQ(compose_action_args(c.action), c.args);
}

TEST(ComposeArguments, CommandsCarryTheEngineEnvironment) {
  const RuntimeContext docker{.detected_kind = RuntimeKind::Docker};
  const RuntimeContext podman{.detected_kind = RuntimeKind::Podman, .server_api_version = "1.41"};
  // The client is given an https address, while DOCKER_HOST below is expected with the tcp scheme.
  auto tcp = host_resolver::DockerClient::tcp("t", "https://nas:2376");
  ipc::ComposeGlobalOptions options = web();
  options.working_dir = "/srv/web";
  auto action = compose_command_env("/bin/docker", tcp, docker, {ComposeAction::Up{{.options = options}}});
  EXPECT_EQ(action.program, "/bin/docker");
  EXPECT_EQ(action.working_dir, std::filesystem::path("/srv/web"));
  // The full map is compared, which shows that a Docker engine gets none of the Podman variables.
  EXPECT_EQ(action.env, (std::map<std::string, std::string>{{"DOCKER_HOST", "tcp://nas:2376"}}));

  // A value inherited from the shell running the tests would suppress the pin and break the "1.44"
  // expected below.
  testing::ScopedEnv unset("DOCKER_API_VERSION", std::nullopt);
  // Both variables clash with ones the code sets: the stack's DOCKER_HOST must win, and its
  // DOCKER_BUILDKIT must lose.
  ipc::DeployComposeStackParams stack{"services: {}", "app", {{"DOCKER_HOST", "unix:///x.sock"}, {"DOCKER_BUILDKIT", "1"}}};
  auto up = compose_stack_up_command("/bin/docker", tcp, stack, "/stacks/app/compose.yml", podman);
  EXPECT_EQ(up.args, (Args{"compose", "-f", "/stacks/app/compose.yml", "-p", "app", "up", "-d"}));
  EXPECT_EQ(up.working_dir, std::filesystem::path("/stacks/app"));
  // "1.44" comes from the engine's advertised "1.41", which is below the minimum.
  EXPECT_EQ(up.env, (std::map<std::string, std::string>{
                        {"DOCKER_API_VERSION", "1.44"}, {"DOCKER_BUILDKIT", "0"}, {"DOCKER_HOST", "unix:///x.sock"}}));
  // A version the stack sets is kept; BuildKit is still off.
  stack.env_vars = {{"DOCKER_API_VERSION", "1.43"}};
  up = compose_stack_up_command("/bin/docker", tcp, stack, "/stacks/app/compose.yml", podman);
  EXPECT_EQ(up.env.at("DOCKER_API_VERSION"), "1.43");
  EXPECT_EQ(up.env.at("DOCKER_BUILDKIT"), "0");
  // So is one set in our own environment: the child inherits it.
  testing::ScopedEnv mine("DOCKER_API_VERSION", "1.40");
  platform::ChildCommand inherited;
  compose_cli_env(inherited, podman);
  // The variable must be missing from the command's own map, since an entry there would take the
  // place of the inherited "1.40".
  EXPECT_EQ(inherited.env, (std::map<std::string, std::string>{{"DOCKER_BUILDKIT", "0"}}));
}

TEST(ComposeArguments, PodmanApiPin) {
  // Each refused form fails at a different step: "1" has no dot, "x.50" has no major number,
  // "1.-5" has a sign, "99999999999.1" overflows 32 bits and "0.99" has major 0. "2.0" shows that
  // a low minor number is fine above major 1.
  struct Case {
    std::optional<std::string> advertised;
    std::string pinned;
  } cases[] = {{"1.41", "1.44"}, {" 1.46 ", "1.46"}, {"1.45.1", "1.44"}, {std::nullopt, "1.44"}, {"1.44", "1.44"},
               {"2.0", "2.0"},   {"0.99", "1.44"},   {"1", "1.44"},      {"x.50", "1.44"},        {"1.-5", "1.44"},
               {"99999999999.1", "1.44"}};
  for (const auto& c : cases) EXPECT_EQ(pinned_docker_api_version(c.advertised), c.pinned) << c.advertised.value_or("-");
  testing::ScopedEnv unset("DOCKER_API_VERSION", std::nullopt);
  platform::ChildCommand docker, podman;
  // The same old version as in the first row, yet nothing is set, because the engine kind is
  // checked before the version.
  compose_cli_env(docker, {.detected_kind = RuntimeKind::Docker, .server_api_version = "1.41"});
  EXPECT_TRUE(docker.env.empty());
  // The padded version must arrive trimmed in the environment.
  compose_cli_env(podman, {.detected_kind = RuntimeKind::Podman, .server_api_version = " 1.46 "});
  EXPECT_EQ(podman.env, (std::map<std::string, std::string>{{"DOCKER_API_VERSION", "1.46"}, {"DOCKER_BUILDKIT", "0"}}));
}

TEST(ComposeArguments, FailureHintsAndPathWarnings) {
  // The shortest texts that trigger each explanation, used to fetch the wording without repeating
  // it here.
  const std::string buildkit = std::string(*detect_compose_cli_warnings("buildkit"));
  const std::string api = std::string(*detect_compose_cli_warnings("api version"));
  // The lengths pin the exact wording, so an accidental edit of either text shows up here.
  EXPECT_EQ(buildkit.size(), 343u);
  EXPECT_EQ(api.size(), 391u);
  // Upper-case "H2C" and "API Version" show that matching ignores case while the quoted output
  // keeps it. Trailing newlines go only when a hint is added: the Docker row and the unrecognised
  // row keep theirs.
  struct Case {
    std::string output;
    bool podman;
    std::string hinted;
  } cases[] = {
      {"failed: H2C upgrade\n\n", true, buildkit + "\n\nfailed: H2C upgrade"},
      {"POST /session: 404", true, buildkit + "\n\nPOST /session: 404"},
      {"client API Version 1.52 is too new", true, api + "\n\nclient API Version 1.52 is too new"},
      {"1.24 is not supported by this client", true, api + "\n\n1.24 is not supported by this client"},
      {"failed: H2C upgrade\n", false, "failed: H2C upgrade\n"},
      {"no such service: db\n", true, "no such service: db\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_compose_failure_hint(c.output, c.podman), c.hinted) << c.output;

  // The three texts without a warning have a letter or a colon right before the supposed drive
  // letter, which tells a URL scheme or an image tag from a path.
  const std::pair<std::string, bool> texts[] = {
      {"volumes:\n  - C:\\data:/data\n", true}, {"x: \"d:/x\"", true},   {"C:/at/start", true},
      {"x: 'e:\\y'", true},                     {"url: http://h:8080/", false}, {"tag: ab:/x", false},
      {"x:C:\\y", false},
  };
  for (const auto& [text, warns] : texts) EXPECT_EQ(windows_path_warning(text).has_value(), warns) << text;
  EXPECT_EQ(windows_path_warning("C:\\x")->size(), 172u);
}

TEST(ComposeArguments, StackFolderTakesOnePlainName) {
  const std::filesystem::path stacks = "/data/compose-stacks";
  // A trailing slash or "/." adds no component, and the folder is built from "web" rather than
  // from the raw name.
  const std::pair<std::string, std::string> accepted[] = {{"web", "web"}, {"web/", "web"}, {"web/.", "web"},
                                                          {"my app", "my app"}, {"a.b", "a.b"}};
  for (const auto& [name, folder] : accepted) EXPECT_EQ(compose_stack_dir_for_project(stacks, name), stacks / folder);
  // Covers both separators, roots, drives with and without a slash, and dots at either end. "./x"
  // and "x/.." are refused for having two components.
  for (const std::string name : {"", ".", "..", "a/b", "a\\b", "../x", "..\\x", "/x", "\\x", "C:", "C:x", "c:\\x",
                                 "./x", "x/.."}) {
    try {
      compose_stack_dir_for_project(stacks, name);
      // Reached only when nothing was thrown; without it an accepted name would pass unnoticed.
      ADD_FAILURE() << "accepted " << name;
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.kind(), error::CoreApiError::Kind::InvalidParam);
      // The "invalid param: " prefix comes from the error class, not from the text in the
      // arguments code.
      EXPECT_STREQ(e.what(), "invalid param: compose project name must be a single path component");
    }
  }
}

TEST(ComposeArguments, RefusedRuntimes) {
  const std::pair<RuntimeKind, const char*> refused[] = {
      {RuntimeKind::Apple, "Compose CLI is not supported for the Apple container engine"},
      {RuntimeKind::Compatible, "Compose CLI is not supported for the current runtime"},
      {RuntimeKind::Unknown, "Compose CLI is not supported for the current runtime"}};
  for (const auto& [kind, text] : refused) {
    try {
      ensure_compose_supported({.detected_kind = kind});
      ADD_FAILURE() << text;
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.code(), "other_error");
      EXPECT_STREQ(e.what(), text);
    }
  }
  // No assertion is needed, as an exception escaping the test body makes it fail.
  ensure_compose_supported({.detected_kind = RuntimeKind::Docker});
  ensure_compose_supported({.detected_kind = RuntimeKind::Podman});
}

TEST(ComposeArguments, LookupSearchesPathThenKnownFolders) {
  testing::TempDir dir;
  auto make = [&](const std::string& folder) {
    std::filesystem::create_directories(dir / folder);
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before its mode is changed.
    std::ofstream(dir / folder / "tw-tool") << "#!/bin/sh\n";
    ::chmod((dir / folder / "tw-tool").c_str(), 0755);
  };
  make("path");
  make("known");
  std::filesystem::create_directories(dir / "empty");
  // The empty element between the two colons must be passed over, and the search must go on to the
  // folder after it. The copy in "known" must lose to the one on PATH.
  testing::ScopedEnv path("PATH", (dir / "empty").string() + "::" + (dir / "path").string());
  EXPECT_EQ(find_cli_binary("tw-tool", {dir / "known"}), dir / "path" / "tw-tool");
  testing::ScopedEnv only_empty("PATH", (dir / "empty").string());
  // With nothing on PATH, the same call falls back to the known folder.
  EXPECT_EQ(find_cli_binary("tw-tool", {dir / "known"}), dir / "known" / "tw-tool");
  EXPECT_FALSE(find_cli_binary("tw-tool", {}));
  testing::ScopedEnv none("PATH", std::nullopt);
  // "sh" exists on practically every Unix system, so this shows that no default search path
  // replaces an unset PATH.
  EXPECT_FALSE(find_cli_binary("sh", {}));
  // A name that is already a full path is found with neither PATH nor known folders to search.
  EXPECT_EQ(find_cli_binary((dir / "known" / "tw-tool").string(), {}), dir / "known" / "tw-tool");
}

TEST(ComposeRecords, SummaryStatusAndWriters) {
  using C = container::ContainerSummary;
  using Labels = std::map<std::string, std::string>;
  // The two label sets disagree on the folder, and only the second names config files, so the
  // results show which container the labels were taken from.
  const Labels first{{std::string(kWorkingDirLabel), "/w1"}};
  const Labels later{{std::string(kWorkingDirLabel), "/w2"}, {std::string(kConfigFilesLabel), "b.yml"}};
  // Labels come from the first container alone: the second row expects null for both although a
  // later member has them. Two of three running gives "partial"; with none running, an exited
  // member gives "exited", and otherwise it is "stopped", also for an empty group. "Running" with
  // a capital is not counted.
  struct Case {
    std::vector<C> group;
    std::string json;
  } cases[] = {
      {{{.labels = first, .state = "running"}, {.labels = later, .state = "running"}, {.state = "exited"}},
       R"({"name":"p","status":"partial","configFiles":null,"workingDir":"/w1","containerCount":3,"runningCount":2})"},
      {{{.state = "created"}, {.labels = later, .state = "exited"}},
       R"({"name":"p","status":"exited","configFiles":null,"workingDir":null,"containerCount":2,"runningCount":0})"},
      {{{.labels = Labels{}, .state = "created"}, {.state = "paused"}, {}},
       R"({"name":"p","status":"stopped","configFiles":null,"workingDir":null,"containerCount":3,"runningCount":0})"},
      {{{.labels = later, .state = "running"}, {.state = "Running"}},
       R"({"name":"p","status":"partial","configFiles":"b.yml","workingDir":"/w2","containerCount":2,"runningCount":1})"},
      {{{.state = "running"}},
       R"({"name":"p","status":"running","configFiles":null,"workingDir":null,"containerCount":1,"runningCount":1})"},
      {{}, R"({"name":"p","status":"stopped","configFiles":null,"workingDir":null,"containerCount":0,"runningCount":0})"},
  };
  for (const auto& c : cases) {
    // The summary takes pointers, which stay valid because the group they point into is not
    // changed during the loop.
    std::vector<const C*> group;
    for (const auto& member : c.group) group.push_back(&member);
    const auto summary = compose_project_summary_from_group("p", group);
    // The text comparison also fixes the order of the keys, which the comparison of parsed values
    // below ignores; together they hold both writers to the same content.
    EXPECT_EQ(::tidewharf::json::to_text(summary), c.json);
    EXPECT_EQ(::tidewharf::json::to_value(summary), nlohmann::json::parse(c.json));
  }
  // An absent warning must be written as null rather than left out, and the newline must be
  // escaped.
  EXPECT_EQ(::tidewharf::json::to_text(ComposeDeployResult{"done\n", std::nullopt}), R"({"output":"done\n","warning":null})");
}

}  // namespace
}  // namespace tidewharf::core::compose
