/*
 * Sends set_log_level through the invoke handler and checks the answer together with spdlog's
 * global level. That level is shared by the whole process, so the fixture puts info back after
 * each test.
 */
#include "gui/commands/log_level.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "platform/logging.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::commands {
namespace {

using spdlog::level::level_enum;

class SetLogLevelTest : public ::testing::Test {
 protected:
  void TearDown() override { spdlog::set_level(spdlog::level::info); }

  // Runs one command to its single answer; a rejection gets a prefix that tells it from a resolved
  // text.
  std::string call(nlohmann::json args) {
    test_support::Call c("set_log_level", std::move(args));
    EXPECT_TRUE(invoke_handler(ctx, std::move(c.invocation)));
    // A finished run leaves the io_context stopped; without the restart a second call in the same
    // test would run nothing.
    io.restart();
    io.run();
    EXPECT_EQ(c.answer->count(), 1U);
    return c.answer->resolved.empty() ? "rejected " + c.answer->rejected.front() : c.answer->resolved.front();
  }

  boost::asio::io_context io;
  CommandContext ctx{io.get_executor(), state::new_app_state(),
                     std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
};

TEST_F(SetLogLevelTest, NamesInAnyCaseSetTheLevelAndEverythingElseIsInfo) {
  struct Case {
    std::string text;
    level_enum level;
  };
  const std::vector<Case> cases = {
      {"Debug", spdlog::level::debug}, {"DEBUG", spdlog::level::debug}, {"trace", spdlog::level::trace},
      {"WARN", spdlog::level::warn},   {"error", spdlog::level::err},   {"info", spdlog::level::info},
      // Unknown names, and the ones that only look like levels, are info.
      {"off", spdlog::level::info},    {"warning", spdlog::level::info}, {"verbose", spdlog::level::info},
      {"", spdlog::level::info},       {" debug", spdlog::level::info},
  };
  for (const Case& c : cases) {
    // No case expects critical, so a call that changed nothing can't pass.
    spdlog::set_level(spdlog::level::critical);
    EXPECT_EQ(call({{"level", c.text}}), "null") << c.text;
    EXPECT_EQ(spdlog::get_level(), c.level) << c.text;
    // Loggers of the program's modules follow, also ones made later.
    EXPECT_EQ(platform::module_logger("tidewharf_lib")->level(), c.level) << c.text;
    // The case's text makes the name new each time, so this logger is made after the level was
    // set.
    EXPECT_EQ(platform::module_logger("tidewharf_lib::log_level_test::" + c.text)->level(), c.level) << c.text;
  }
}

TEST_F(SetLogLevelTest, ArgumentsAreCheckedBeforeTheLevelChanges) {
  spdlog::set_level(spdlog::level::err);
  EXPECT_EQ(call(nlohmann::json::object()), R"(rejected "command set_log_level missing required key level")");
  // A search from position 0 matches at the start alone, so the rest of the message stays open.
  EXPECT_EQ(call({{"level", 4}}).rfind("rejected \"invalid args `level` for command `set_log_level`: ", 0), 0U);
  EXPECT_EQ(spdlog::get_level(), spdlog::level::err);
}

}  // namespace
}  // namespace tidewharf::gui::commands
