#include "cli/grammar/families/trivy.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using Tr = TrivyCommand;
using test::expect_usage_errors;

template <class Leaf>
Leaf trivy(const std::string& line) {
  return test::leaf<CliCommands::Trivy, Leaf>(line);
}

TEST(GrammarTrivy, Records) {
  EXPECT_EQ(trivy<Tr::Install>("trivy install"), (Tr::Install{}));
  EXPECT_EQ(trivy<Tr::Install>("trivy install --version 0.58.1 --json"), (Tr::Install{"0.58.1", true}));
  EXPECT_EQ(trivy<Tr::Install>("trivy install --version="), (Tr::Install{"", false}));
  EXPECT_EQ(trivy<Tr::Update>("trivy update --json"), (Tr::Update{true}));
  EXPECT_EQ(trivy<Tr::Dir>("trivy dir --json"), (Tr::Dir{true}));
  EXPECT_EQ(trivy<Tr::Scan>("trivy scan alpine:3.19"), (Tr::Scan{.image = "alpine:3.19"}));
  EXPECT_EQ(trivy<Tr::Scan>("trivy scan alpine --db-repository ghcr.io/x/db --json"),
            (Tr::Scan{"alpine", "ghcr.io/x/db", true, false}));
  for (const char* line : {"trivy remove --yes", "trivy remove -y", "--yes trivy remove"}) {
    SCOPED_TRACE(line);
    const auto cli = test::parse_ok(line);
    EXPECT_TRUE(cli.yes);
    EXPECT_TRUE(std::holds_alternative<Tr::Remove>(std::get<CliCommands::Trivy>(cli.command.value).value));
  }
  EXPECT_FALSE(test::parse_ok("trivy remove").yes);
}

TEST(GrammarTrivy, PrettyOnStatusScanAndGlobal) {
  for (const char* line : {"trivy status --pretty", "--pretty trivy status"}) {
    const auto cli = test::parse_ok(line);
    EXPECT_TRUE(cli.pretty);
    EXPECT_TRUE(std::get<Tr::Status>(std::get<CliCommands::Trivy>(cli.command.value).value).pretty);
  }
  EXPECT_TRUE(test::parse_ok("trivy scan alpine --pretty").pretty);
  EXPECT_TRUE(test::parse_ok("trivy dir --pretty").pretty);
}

TEST(GrammarTrivy, HelpShowsAboutTexts) {
  const auto bare = test::parse_exit("trivy");
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_EQ(test::listed_commands(bare.text),
            (std::vector<std::string>{"status", "install", "update", "remove", "dir", "scan", "help"}));
  for (const char* about : {"Show installation status of the managed trivy binary",
                            "Install trivy (streams progress as NDJSON or human lines)",
                            "Reinstall the latest trivy release (streams progress)",
                            "Remove the managed trivy binary. Requires the global `--yes` flag",
                            "Print the install directory used for the managed trivy binary",
                            "Run a vulnerability scan against an image (streams progress + result)"})
    EXPECT_NE(bare.text.find(about), std::string::npos) << about;
  EXPECT_EQ(test::parse_exit("trivy remove --help").text.rfind(
                "Remove the managed trivy binary. Requires the global `--yes` flag\n", 0),
            0u);
}

TEST(GrammarTrivy, UsageErrors) {
  expect_usage_errors({
      {"trivy --yes", "requires a subcommand but one was not provided"},
      {"trivy install 0.58.1", "unexpected argument '0.58.1' found"},
      {"trivy install --version", "a value is required for '--version <VERSION>'"},
      {"trivy update --version 1", "unexpected argument '--version' found"},
      {"trivy scan", "<IMAGE>"},
      {"trivy scan a b", "unexpected argument 'b' found"},
      {"trivy status --db-repository x", "unexpected argument '--db-repository' found"},
      {"trivy scan a --db_repository x", "unexpected argument '--db_repository' found"},
      {"trivy inst", "unrecognized subcommand 'inst'"},
      {"trivy dir --json --json", "cannot be used multiple times"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
