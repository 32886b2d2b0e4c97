#include "cli/grammar/families/system.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using test::expect_usage_errors;
using test::leaf;

TEST(GrammarSystem, Events) {
  struct Case {
    const char* line;
    EventsCommand want;
  };
  const Case cases[] = {
      {"events", {}},
      {"events --since 10m --until=5m", {"10m", "5m", {}}},
      {"events --filter type=container --filter event=start", {{}, {}, {"type=container", "event=start"}}},
      {"events --filter a=1 --filter a=1", {{}, {}, {"a=1", "a=1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(static_cast<EventsCommand>(std::get<CliCommands::Events>(test::parse_ok(c.line).command.value)), c.want);
  }
}

TEST(GrammarSystem, HostSchemaCall) {
  EXPECT_EQ((leaf<CliCommands::Host, HostCommands::Use>("host use lab-1").host_id), "lab-1");
  leaf<CliCommands::Host, HostCommands::Current>("host current");

  const auto all = std::get<CliCommands::Schema>(test::parse_ok("schema").command.value);
  EXPECT_EQ(static_cast<SchemaCommand>(all), (SchemaCommand{}));
  const auto one = std::get<CliCommands::Schema>(test::parse_ok("schema system_df --format json").command.value);
  EXPECT_EQ(static_cast<SchemaCommand>(one), (SchemaCommand{"system_df", "json"}));

  for (const char* line : {"-y call remove_container {\"name\":\"web\"}", "call remove_container {\"name\":\"web\"} --yes"}) {
    SCOPED_TRACE(line);
    const auto cli = test::parse_ok(line);
    EXPECT_TRUE(cli.yes);
    const auto& call = std::get<CliCommands::Call>(cli.command.value);
    EXPECT_EQ(static_cast<CallCommand>(call), (CallCommand{"remove_container", "{\"name\":\"web\"}"}));
  }
}

TEST(GrammarSystem, SystemSubcommands) {
  EXPECT_EQ(static_cast<SystemPruneCommand>(leaf<CliCommands::System, SystemCommands::Prune>("system prune")),
            (SystemPruneCommand{}));
  EXPECT_EQ(static_cast<SystemPruneCommand>(
                leaf<CliCommands::System, SystemCommands::Prune>("system prune --build-cache --images")),
            (SystemPruneCommand{.images = true, .build_cache = true}));
  EXPECT_EQ((leaf<CliCommands::System, SystemCommands::Ping>("system ping 10.0.0.1").address), "10.0.0.1");
  leaf<CliCommands::System, SystemCommands::Info>("system info");
}

TEST(GrammarSystem, BareFamiliesPrintTheirHelp) {
  for (const char* line : {"system", "host"}) {
    const auto exit = test::parse_exit(line);
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_TRUE(exit.to_stderr);
    EXPECT_NE(exit.text.find("Commands:"), std::string::npos);
  }
  EXPECT_EQ(test::listed_commands(test::parse_exit("system --help").text),
            (std::vector<std::string>{"df", "info", "prune", "ping", "help"}));
}

TEST(GrammarSystem, UsageErrors) {
  expect_usage_errors({
      {"system ping", "the following required arguments were not provided:\n  <ADDRESS>"},
      {"host use", "<HOST_ID>"},
      {"call system_df", "<PARAMS>"},
      {"call system_df {} extra", "unexpected argument 'extra' found"},
      {"events --since 10m --since 5m", "the argument '--since <SINCE>' cannot be used multiple times"},
      {"system prune --images --images", "the argument '--images' cannot be used multiple times"},
      {"system prune --all", "unexpected argument '--all' found"},
      {"system prune --build_cache", "unexpected argument '--build_cache' found"},
      {"system --version", "unexpected argument '--version' found"},
      {"schema a b", "unexpected argument 'b' found"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
