#include "cli/grammar/families/wsl.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using W = WslCommands;
using test::expect_usage_errors;

template <class Leaf>
Leaf wsl(const std::string& line) {
  return test::leaf<CliCommands::Wsl, Leaf>(line);
}

TEST(GrammarWsl, Records) {
  EXPECT_EQ(test::listed_commands(test::parse_exit("wsl").text),
            (std::vector<std::string>{"status", "setup", "start", "stop", "config", "resources", "unregister", "help"}));
  const auto config = test::parse_exit("wsl config");
  EXPECT_EQ(config.exit_code, 2);
  EXPECT_EQ(test::listed_commands(config.text), (std::vector<std::string>{"read", "apply", "help"}));

  EXPECT_TRUE(wsl<W::Status>("wsl status --json").json);
  EXPECT_FALSE(wsl<W::Status>("wsl status").json);
  EXPECT_TRUE(wsl<W::Setup>("wsl setup --json").json);
  EXPECT_FALSE(wsl<W::Start>("wsl start").json);
  wsl<W::Stop>("wsl stop");
  EXPECT_TRUE(wsl<W::Resources>("wsl resources --json").json);
  EXPECT_TRUE(test::parse_ok("wsl unregister --yes").yes);

  const auto apply = std::get<WslConfigCommands::Apply>(wsl<W::Config>("wsl config apply daemon.json").value);
  EXPECT_EQ(static_cast<WslConfigApplyCommand>(apply), (WslConfigApplyCommand{"daemon.json", false}));
  EXPECT_TRUE(std::get<WslConfigCommands::Read>(wsl<W::Config>("wsl config read --json").value).json);
}

TEST(GrammarWsl, UsageErrors) {
  expect_usage_errors({
      {"wsl stop --json", "unexpected argument '--json' found"},
      {"wsl unregister --json", "unexpected argument '--json' found"},
      {"wsl config apply --json", "<FILE>"},
      {"wsl status --json --json", "cannot be used multiple times"},
      {"wsl status --json=true", "unexpected value 'true' for '--json' found"},
      {"wsl config write", "unrecognized subcommand 'write'"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
