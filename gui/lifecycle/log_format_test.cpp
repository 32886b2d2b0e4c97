#include "gui/lifecycle/log_format.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <spdlog/details/log_msg.h>

namespace tidewharf::gui::lifecycle {
namespace {

TEST(GuiLogFormat, DateTimeCapitalLevelTargetAndMessage) {
  const auto formatter = gui_log_formatter();
  const std::pair<spdlog::level::level_enum, const char*> levels[] = {
      {spdlog::level::err, "ERROR"}, {spdlog::level::warn, "WARN"}, {spdlog::level::info, "INFO"},
      {spdlog::level::debug, "DEBUG"}, {spdlog::level::trace, "TRACE"}};
  for (const auto& [level, name] : levels) {
    spdlog::details::log_msg msg("tidewharf_lib::state", level, "Cleaned up idle forward client: k");
    spdlog::memory_buf_t out;
    formatter->format(msg, out);
    const std::string line(out.data(), out.size());
    const std::regex shape(std::string(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[)") + name +
                           R"(\]\[tidewharf_lib::state\] Cleaned up idle forward client: k\r?\n$)");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
}

}  // namespace
}  // namespace tidewharf::gui::lifecycle
