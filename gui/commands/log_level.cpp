/*
 * Turns a level text from the front end into an spdlog level and applies it to the whole process;
 * the argument is read first, so one that is missing or not a string leaves the earlier level
 * standing.
 */
#include "gui/commands/log_level.hpp"

#include <spdlog/spdlog.h>

#include "gui/commands/args.hpp"
#include "platform/unicode_lower.hpp"

namespace tidewharf::gui::commands {

spdlog::level::level_enum log_level_named(std::string_view name) {
  const std::string lower = platform::unicode_lower(name);
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "warn") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  return spdlog::level::info;
}

namespace log_level_wrappers {

boost::asio::awaitable<std::string> set_log_level(const CommandContext&, Invocation& inv) {
  const auto level = required_arg<std::string>(inv.args(), inv.name(), "level");
  // Every logger of the program and every one made later.
  spdlog::set_level(log_level_named(level));
  // The answer is JSON text, hence null as a string.
  co_return "null";
}

}  // namespace log_level_wrappers

}  // namespace tidewharf::gui::commands
