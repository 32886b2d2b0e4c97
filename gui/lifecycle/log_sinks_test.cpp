#include "gui/lifecycle/log_sinks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include "platform/logging.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::lifecycle {
namespace {

std::string read_all(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  return text;
}

TEST(GuiLogSinks, StandardOutputColoursTheLevelOnly) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  spdlog::logger logger("tidewharf_lib", gui_colour_sink(out, true));
  logger.set_level(spdlog::level::trace);
  const std::pair<spdlog::level::level_enum, std::string> cases[] = {
      {spdlog::level::err, "\033[31mERROR"}, {spdlog::level::warn, "\033[33mWARN"},
      {spdlog::level::info, "\033[92mINFO"}, {spdlog::level::debug, "\033[37mDEBUG"},
      {spdlog::level::trace, "\033[36mTRACE"}};
  for (const auto& [level, coloured] : cases) logger.log(level, "m");
  const std::string text = read_all(out);
  std::fclose(out);
  for (const auto& [level, coloured] : cases) {
    const std::string want = "][" + coloured + "\033[m][tidewharf_lib] m\n";
    EXPECT_NE(text.find(want), std::string::npos) << coloured.substr(1) << " in " << text;
  }
}

TEST(GuiLogSinks, PagesGetEachRecordWhileAttachedAndOnlyOnceWhenTheEmitLogs) {
  auto target = std::make_shared<WebviewLogTarget>();
  auto logger = std::make_shared<spdlog::logger>("tidewharf_lib::state", gui_webview_sink(target));
  logger->set_level(spdlog::level::info);
  logger->warn("before the shell");

  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  target->attach([&](std::string_view event, std::string_view payload) {
    emitted.emplace_back(std::string(event), nlohmann::json::parse(payload));
    // The emit path logging again must neither loop nor deadlock.
    logger->error("from the emit path");
  });
  logger->warn("Cleaned up {}", "k");
  logger->debug("below the level");
  logger->error("bad byte \xff");
  target->detach();
  logger->warn("after detach");

  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].first, kLogRecordEvent);
  EXPECT_EQ(emitted[0].second["level"], 4);
  const std::regex line(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[WARN\]\[tidewharf_lib::state\] Cleaned up k$)");
  EXPECT_TRUE(std::regex_match(emitted[0].second["message"].get<std::string>(), line)) << emitted[0].second;
  EXPECT_EQ(emitted[1].second["level"], 5);
  EXPECT_NE(emitted[1].second["message"].get<std::string>().find("bad byte "), std::string::npos);
}

TEST(GuiLogSinks, TheFileHoldsEachRecordAsSoonAsItIsWritten) {
  testing::TempDir dir("tw-gui-log-file");
  const auto file = dir.path() / "logs" / "Tidewharf.log";
  init_gui_logging(file);
  auto log = platform::module_logger("tidewharf_lib");
  for (const char* message : {"first call answered", "second call answered"}) {
    log->info(message);
    // Read by another handle, with nothing flushed: what a crash leaves.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(std::string("[INFO][tidewharf_lib] ") + message + "\n"), std::string::npos) << text.str();
  }
}

}  // namespace
}  // namespace tidewharf::gui::lifecycle
