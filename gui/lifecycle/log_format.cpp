#include "gui/lifecycle/log_format.hpp"

#include <string_view>

#include <spdlog/pattern_formatter.h>

namespace tidewharf::gui::lifecycle {

namespace {

std::string_view upper_level(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "ERROR";
    case spdlog::level::off:
    case spdlog::level::n_levels: break;
  }
  return "OFF";
}

class UpperLevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view text = upper_level(msg.level);
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

}  // namespace

std::unique_ptr<spdlog::formatter> gui_log_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local);
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%^%*%$][%n] %v");
  return formatter;
}

}  // namespace tidewharf::gui::lifecycle
