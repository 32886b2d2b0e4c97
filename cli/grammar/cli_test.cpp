/*
 * Pins down what the whole command line accepts and how it ends when it yields no record. Lines go
 * through the shared helpers: parse_ok hands back the parsed Cli, parse_exit the CliExit with
 * text, stream and status, and expect_usage_errors takes pairs of a line and a fragment of the
 * expected message. The cases lean on real subcommands such as system df and hub search, so a
 * change to those families can break tests here.
 */
#include "cli/grammar/cli.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using test::expect_usage_errors;
using test::listed_commands;
using test::parse_exit;
using test::parse_ok;

// Compared as a whole vector, so order counts: a new subcommand goes at the same place here as in
// describe_choice for CliCommands. The closing "help" has no entry there, yet the listing shows
// it.
const std::vector<std::string> kTopLevel = {"compose", "container", "events", "host",   "hub",
                                            "image",   "k8s",       "network", "schema", "call",
                                            "system",  "trivy",     "tunnel",  "volume", "wsl", "help"};

// An empty argument list gets the same command listing as --help, but as a failure: stderr and
// status 2 rather than stdout and 0.
TEST(GrammarRoot, BareInvocationPrintsHelpOnStderrWithStatus2) {
  const auto exit = parse_exit(std::vector<std::string>{});
  EXPECT_EQ(exit.exit_code, 2);
  EXPECT_TRUE(exit.to_stderr);
  EXPECT_EQ(listed_commands(exit.text), kTopLevel);
}

TEST(GrammarRoot, HelpListsCommandsInOrderAndGlobalOptionsBare) {
  for (const char* line : {"--help", "-h", "help"}) {
    SCOPED_TRACE(line);
    const auto exit = parse_exit(line);
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_FALSE(exit.to_stderr);
    EXPECT_EQ(listed_commands(exit.text), kTopLevel);
    EXPECT_NE(exit.text.find("Usage: tidewharf [OPTIONS] <COMMAND>"), std::string::npos);
    // The newlines on both sides prove that each option stands alone on its line, with no
    // description after it. Options without a short name are indented six spaces, the width of "
    // -y, ", so the long names line up.
    for (const char* option : {"\n      --pretty\n", "\n      --host <HOST>\n", "\n  -y, --yes\n"})
      EXPECT_NE(exit.text.find(option), std::string::npos) << option;
  }
}

TEST(GrammarRoot, HelpOfNestedCommands) {
  const auto exit = parse_exit("help k8s pod");
  EXPECT_EQ(exit.exit_code, 0);
  EXPECT_EQ(listed_commands(exit.text), (std::vector<std::string>{"list", "get", "logs", "help"}));
  // Both spellings must give identical text, whether help comes before the command's name or as an
  // option after it.
  EXPECT_EQ(parse_exit("system help ping").text, parse_exit("system ping --help").text);
  EXPECT_EQ(parse_exit("help nope").exit_code, 2);
}

TEST(GrammarRoot, VersionOnTheRootOnly) {
  for (const char* line : {"--version", "-V", "--pretty --version"}) {
    const auto exit = parse_exit(line);
    EXPECT_EQ(exit.text, "tidewharf 0.1.0\n");
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_FALSE(exit.to_stderr);
  }
  // Only build_cli_command sets a version, and only on the root, so below it both spellings are
  // unknown arguments.
  expect_usage_errors({
      {"system --version", "unexpected argument '--version' found"},
      {"system df -V", "unexpected argument '-V' found"},
  });
}

TEST(GrammarRoot, GlobalOptionsAtAnyLevel) {
  const auto before = parse_ok("--pretty --host h1 -y system df");
  const auto after = parse_ok("system df --pretty --host h1 -y");
  // Splits the options over two levels and uses the equals form; all three lines must still fill
  // the same Cli fields.
  const auto between = parse_ok("system --host=h1 --yes df --pretty");
  for (const auto* cli : {&before, &after, &between}) {
    EXPECT_TRUE(cli->pretty);
    EXPECT_EQ(cli->host, "h1");
    EXPECT_TRUE(cli->yes);
    const auto& system = std::get<CliCommands::System>(cli->command.value);
    EXPECT_TRUE(std::holds_alternative<SystemCommands::Df>(system.value));
  }
  const auto plain = parse_ok("system df");
  EXPECT_FALSE(plain.pretty);
  EXPECT_EQ(plain.host, std::nullopt);  // absent, not empty
  EXPECT_FALSE(plain.yes);
  // An equals sign with nothing after it supplies an empty value, so host is present and empty,
  // unlike the plain line above.
  EXPECT_EQ(parse_ok("--host= system df").host, "");
}

TEST(GrammarRoot, UsageErrors) {
  // A lone --pretty is already a word, so it gets an error instead of the help shown for an empty
  // line. Command names match exactly, without case folding or prefixes. Repeats are counted
  // across levels: --host before system and again after df is one option given twice.
  expect_usage_errors({
      {"--pretty", "requires a subcommand but one was not provided"},
      {"--host", "a value is required for '--host <HOST>' but none was supplied"},
      {"--host --pretty system df", "a value is required for '--host <HOST>'"},
      {"Container list", "unrecognized subcommand 'Container'"},
      {"cont list", "unrecognized subcommand 'cont'"},
      {"--bogus system df", "unexpected argument '--bogus' found"},
      {"--pretty=yes system df", "unexpected value 'yes' for '--pretty' found"},
      {"-yy system df", "the argument '--yes' cannot be used multiple times"},
      {"--host a system df --host b", "the argument '--host <HOST>' cannot be used multiple times"},
      {"system df extra", "unexpected argument 'extra' found"},
  });
  // Every usage line names the program, not the executable file.
  EXPECT_NE(parse_exit("cont").text.find("Usage: tidewharf [OPTIONS] <COMMAND>"), std::string::npos);
}

TEST(GrammarRoot, RefusesArgumentsThatAreNotText) {
  // Passed as a vector so the raw bytes arrive as one argument; 0xff and 0xfe never occur in
  // UTF-8.
  const auto exit = parse_exit(std::vector<std::string>{"events", "--since", "\xff\xfe"});
  EXPECT_EQ(exit.exit_code, 2);
  EXPECT_NE(exit.text.find("invalid UTF-8"), std::string::npos);
}

TEST(GrammarRoot, DoubleHyphenEndsOptions) {
  const auto search = test::leaf<CliCommands::Hub, HubCommand::Search>("hub search -- --json");
  EXPECT_EQ(search.query, "--json");
  EXPECT_FALSE(search.json);
  // Without the double hyphen, -nginx is read as a group of short options and fails at its first
  // letter, n.
  expect_usage_errors({{"hub search -nginx", "unexpected argument '-n' found"}});
}

TEST(GrammarRoot, OptionValuesAreNeverEchoedInErrors) {
  // A mistyped or misplaced credential option must not print the secret.
  for (const char* line : {"image list --credential=hunter2", "image pull a --credentail=hunter2",
                           "image pull a --credential -hunter2", "image pull a --credential=x --credential=hunter2",
                           "image pull --credential=hunter2"}) {
    SCOPED_TRACE(line);
    const auto exit = parse_exit(line);
    EXPECT_EQ(exit.exit_code, 2);
    // Searches the entire output, usage line included, so the value may not appear anywhere in it.
    EXPECT_EQ(exit.text.find("hunter2"), std::string::npos) << exit.text;
  }
}

}  // namespace
}  // namespace tidewharf::cli::grammar
