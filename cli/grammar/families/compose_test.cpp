/*
 * Checks that compose lines fill the right records and that bad lines are refused with the
 * expected message. Each good line is parsed down to its leaf type and compared with a hand-built
 * record, so unexpected values in other fields fail too; a few cases look at one field only.
 */
#include "cli/grammar/families/compose.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using Cp = ComposeCommands;
using test::expect_usage_errors;

// Fixes the family, so a test names only the subcommand type it expects.
template <class Leaf>
Leaf compose(const std::string& line) {
  return test::leaf<CliCommands::Compose, Leaf>(line);
}

TEST(GrammarCompose, Records) {
  EXPECT_EQ(test::listed_commands(test::parse_exit("compose").text),
            (std::vector<std::string>{"list", "pull", "up", "restart", "stop", "start", "remove", "deploy", "help"}));
  // List has no fields to compare; reaching the List leaf is the whole check.
  compose<Cp::List>("compose list");
  // The cast reduces the leaf to its base record, the type of the expected value. Fields not named
  // there keep their defaults, so this also shows that up needs only a project name.
  EXPECT_EQ(static_cast<ComposeUpCommand>(compose<Cp::Up>("compose up shop")),
            (ComposeUpCommand{.global = {.project_name = "shop"}}));
  // Sets every shared option at once. The comma in --config-files does not split the value: it
  // stays one text, "a.yml,b.yml".
  EXPECT_EQ(static_cast<ComposeUpCommand>(compose<Cp::Up>(
                "compose up shop --working-dir /srv --config-files a.yml,b.yml --env-file .env --profile p "
                "--progress plain --dry-run --detach")),
            (ComposeUpCommand{{"shop", "/srv", "a.yml,b.yml", ".env", "p", "plain", true}, true, false}));
  EXPECT_EQ(static_cast<ComposePullCommand>(compose<Cp::Pull>("compose pull shop --service web --json")),
            (ComposePullCommand{{.project_name = "shop"}, "web", true}));
  EXPECT_EQ(compose<Cp::Stop>("compose stop shop").service, std::nullopt);
  EXPECT_EQ(compose<Cp::Restart>("compose restart shop --service api").service, "api");
  EXPECT_EQ(compose<Cp::Start>("compose start shop --dry-run").global.dry_run, true);
  // The hidden alias must produce the same record as the real name.
  for (const char* line : {"compose remove shop --remove-volumes", "compose down shop --remove-volumes"})
    EXPECT_EQ(static_cast<ComposeRemoveCommand>(compose<Cp::Remove>(line)), (ComposeRemoveCommand{"shop", true}));
  EXPECT_EQ(static_cast<ComposeDeployCommand>(compose<Cp::Deploy>("compose deploy shop ./c.yml --env A=1 --env B=2")),
            (ComposeDeployCommand{"shop", "./c.yml", {"A=1", "B=2"}}));
}

TEST(GrammarCompose, UsageErrors) {
  // A missing positional is recognised by its placeholder in the message. The --profile case shows
  // that a single-value option given twice is an error, not a case where the last one wins.
  expect_usage_errors({
      {"compose up shop --detach --attach", "the argument '--detach' cannot be used with '--attach'"},
      {"compose up", "<PROJECT_NAME>"},
      {"compose remove shop --dry-run", "unexpected argument '--dry-run' found"},
      {"compose deploy shop", "<COMPOSE_FILE>"},
      {"compose list shop", "unexpected argument 'shop' found"},
      {"compose list --json", "unexpected argument '--json' found"},
      {"compose up shop --profile a --profile b", "cannot be used multiple times"},
      {"compose pull shop --service", "a value is required for '--service <SERVICE>'"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
