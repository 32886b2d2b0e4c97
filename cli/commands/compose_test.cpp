/*
 * Checks compose planning from the typed line downwards: each line goes through the grammar parser
 * and then plan_compose_call, and the RPC name, JSON parameters and confirm flag of the plan are
 * compared. Planning ends in a value, so no daemon is needed. Deploy reads its compose files from
 * a temporary folder. Refusals are told apart by error code, and a malformed --env by its message
 * too.
 */
#include "cli/commands/compose.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "cli/cli_error.hpp"
#include "cli/grammar/test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::cli::commands {
namespace {

// The result refers into `cli`, which must outlive it. A line that is not a compose command makes
// std::get throw.
const grammar::ComposeCommands& compose_of(const grammar::Cli& cli) {
  return std::get<grammar::CliCommands::Compose>(cli.command.value);
}

PlannedCall compose_plan(const std::string& line) {
  // Held in a local because compose_of returns a reference into it.
  const auto cli = grammar::test::parse_ok(line);
  return plan_compose_call(compose_of(cli), cli.yes);
}

// The middle of the expected JSON when no project option is typed, spliced between projectName and
// the command's own fields. The keys are spelled out with null, so a field dropped from the wire
// fails the comparison.
const std::string kNoGlobals =
    R"("workingDir":null,"configFiles":null,"envFile":null,"profile":null,"progress":null,"dryRun":false)";

TEST(ComposePlans, WireParameters) {
  testing::TempDir dir;
  // This newline is a real one, while the raw strings below hold the JSON escape; they become
  // equal once the expected text is parsed.
  std::ofstream(dir / "compose.yml") << "services:\n  web: {image: nginx}\n";
  const std::string file = (dir / "compose.yml").string();
  struct Case {
    std::string line;
    std::string rpc;
    std::string params;
    // Rows state this only when true is expected, which here is the one line with --yes.
    bool confirm = false;
  } cases[] = {
      {"compose list", "list_compose_projects", "{}"},
      {"compose up web", "compose_up", R"({"projectName":"web",)" + kNoGlobals + R"(,"detach":null})"},
      {"compose up web --attach", "compose_up", R"({"projectName":"web",)" + kNoGlobals + R"(,"detach":false})"},
      {"compose up web --detach", "compose_up", R"({"projectName":"web",)" + kNoGlobals + R"(,"detach":true})"},
      {"compose stop web --service db", "compose_stop", R"({"projectName":"web",)" + kNoGlobals + R"(,"service":"db"})"},
      {"compose start web", "compose_start", R"({"projectName":"web",)" + kNoGlobals + R"(,"service":null})"},
      {"compose restart web --config-files a.yml,b.yml --env-file .env --profile dev --progress plain --dry-run",
       "compose_restart",
       R"({"projectName":"web","workingDir":null,"configFiles":"a.yml,b.yml","envFile":".env","profile":"dev",)"
       R"("progress":"plain","dryRun":true,"service":null})"},
      {"compose up web --working-dir /srv/web", "compose_up",
       R"({"projectName":"web","workingDir":"/srv/web","configFiles":null,"envFile":null,"profile":null,)"
       R"("progress":null,"dryRun":false,"detach":null})"},
      {"--yes compose down web --remove-volumes", "compose_remove", R"({"projectName":"web","removeVolumes":true})",
       true},
      {"compose remove web", "compose_remove", R"({"projectName":"web","removeVolumes":false})"},
      {"compose deploy app " + file, "deploy_compose_stack",
       R"({"composeContent":"services:\n  web: {image: nginx}\n","projectName":"app","envVars":{}})"},
      {"compose deploy app " + file + " --env A=1 --env A=2 --env B=x=y", "deploy_compose_stack",
       R"({"composeContent":"services:\n  web: {image: nginx}\n","projectName":"app","envVars":{"A":"2","B":"x=y"}})"},
  };
  for (const auto& c : cases) {
    const auto plan = compose_plan(c.line);
    EXPECT_EQ(plan.rpc, c.rpc) << c.line;
    // Both sides are JSON values, so key order and spacing in the expected text do not matter.
    EXPECT_EQ(plan.params, nlohmann::json::parse(c.params)) << c.line << "\n" << plan.params.dump();
    EXPECT_EQ(plan.confirm, c.confirm) << c.line;
  }
}

TEST(ComposePlans, RelativeWorkingFolderIsMadeAbsolute) {
  const auto plan = compose_plan("compose up web --working-dir sub --config-files sub/a.yml");
  EXPECT_EQ(plan.params["workingDir"], (std::filesystem::current_path() / "sub").string());
  // Only the working folder is made absolute; a config path stays relative, as typed.
  EXPECT_EQ(plan.params["configFiles"], "sub/a.yml");
  const auto pull = compose_pull_params(std::get<grammar::ComposeCommands::Pull>(
      compose_of(grammar::test::parse_ok("compose pull web --working-dir . --service db")).value));
  // The folder is joined but not normalised: "." under /home/x gives "/home/x/.".
  EXPECT_EQ(pull.options.working_dir, (std::filesystem::current_path() / ".").string());
  EXPECT_EQ(pull.service, "db");
}

TEST(ComposePlans, DeployRefusalsBeforeAnyRequest) {
  testing::TempDir dir;
  // Byte 0xE9 opens a three-byte UTF-8 sequence, but a plain `t` follows where a continuation byte
  // is required, so the file is not valid UTF-8.
  std::ofstream(dir / "latin1.yml") << "name: \xe9t\xe9\n";
  // The rows reach three different checks of the file reader: the open, the UTF-8 test and the
  // directory test.
  const std::pair<std::string, std::string> refused[] = {
      {"compose deploy app " + (dir / "missing.yml").string(), "io_error"},
      {"compose deploy app " + (dir / "latin1.yml").string(), "io_error"},
      {"compose deploy app " + dir.path().string(), "io_error"},
  };
  for (const auto& [line, code] : refused) {
    try {
      compose_plan(line);
      // Reached only if nothing was thrown. It records a failure without throwing a CliError, so
      // the catch below cannot hide it.
      ADD_FAILURE() << "planned " << line;
    } catch (const CliError& e) {
      EXPECT_EQ(e.code(), code) << line;
    }
  }
  // The file has to be readable, because deploy reads it before it parses --env and would
  // otherwise stop with io_error.
  std::ofstream(dir / "ok.yml") << "services: {}\n";
  try {
    compose_plan("compose deploy app " + (dir / "ok.yml").string() + " --env NOEQUALS");
    ADD_FAILURE() << "planned a malformed --env";
  } catch (const CliError& e) {
    EXPECT_EQ(e.code(), "other_error");
    EXPECT_STREQ(e.what(), "expected KEY=VALUE, got `NOEQUALS`");
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
