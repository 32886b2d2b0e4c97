#include "cli/grammar/record.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/families/system.hpp"
#include "cli/grammar/families/wsl.hpp"

namespace tidewharf::cli::grammar {
namespace {

// Parse results the parser would never produce: the converters must still
// answer them with their fixed texts instead of a half-filled record.
TEST(GrammarRecord, ConversionErrorTexts) {
  Matches m;
  HostCommands host;
  auto error = read_content(m, host);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ConversionError::Kind::MissingSubcommand);
  EXPECT_EQ(error->message, "a subcommand is required but one was not provided");

  m.subcommand_name = "bogus";
  m.subcommand = std::make_unique<Matches>();
  error = read_content(m, host);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ConversionError::Kind::InvalidSubcommand);
  EXPECT_EQ(error->message, "the subcommand 'bogus' wasn't recognized");

  m.subcommand_name = "use";
  m.subcommand->args["host_id"] = ArgMatch{ValueKind::Text, {}, false};
  error = read_content(m, host);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ConversionError::Kind::MissingRequiredArgument);
  EXPECT_EQ(error->message, "the following required argument was not provided: host_id");

  // A flag without any value names the flag; the first missing field wins.
  Matches apply;
  apply.args["file"] = ArgMatch{ValueKind::Text, {std::string("f.json")}, false};
  apply.args["json"] = ArgMatch{ValueKind::Flag, {}, false};
  WslConfigApplyCommand record;
  error = read_content(apply, record);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "the following required argument was not provided: json");
}

TEST(GrammarRecord, DeclarationsFollowTheFieldTable) {
  CommandDef cmd;
  build_content<SystemPruneCommand>(cmd);
  ASSERT_EQ(cmd.args.size(), 5u);
  const auto& build_cache = cmd.args[4];
  EXPECT_EQ(build_cache.id, "build_cache");
  EXPECT_EQ(build_cache.long_name, "build-cache");
  EXPECT_EQ(build_cache.value_name, "BUILD_CACHE");
  EXPECT_EQ(build_cache.kind, ValueKind::Flag);
  EXPECT_FALSE(build_cache.required);
}

}  // namespace
}  // namespace tidewharf::cli::grammar
