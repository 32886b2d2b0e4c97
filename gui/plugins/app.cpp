/*
 * Answers the front-end's questions about the program, ends or restarts it, and writes front-end
 * messages to the log. The commands are grouped in three tables, one for each plug-in, and the
 * functions at the end hand them out as spans. The app commands return fixed answers, the process
 * commands act through the shell handle in the call context, and the log command maps a numeric
 * level to a spdlog level.
 */
#include "gui/plugins/app.hpp"

#include <string>

#include "gui/commands/args.hpp"
#include "platform/logging.hpp"
#include "platform/version.hpp"

namespace tidewharf::gui::plugins {
namespace {

// The program's own name, version and identifier.
constexpr const char* kAppName = "Tidewharf";
// base_dirs.cpp spells the same text itself for the application's folders, so a change here does
// not move them.
constexpr const char* kAppIdentifier = "app.tidewharf";

boost::asio::awaitable<ordered_json> app_version(const json&, PluginCallContext&) {
  co_return platform::tidewharf_version();
}
boost::asio::awaitable<ordered_json> app_name(const json&, PluginCallContext&) { co_return kAppName; }
// The shell is part of this program and shares its version.
boost::asio::awaitable<ordered_json> app_shell_version(const json&, PluginCallContext&) {
  co_return platform::tidewharf_version();
}
boost::asio::awaitable<ordered_json> app_identifier(const json&, PluginCallContext&) { co_return kAppIdentifier; }
// Not installed from a bundle format.
boost::asio::awaitable<ordered_json> app_bundle_type(const json&, PluginCallContext&) { co_return nullptr; }
boost::asio::awaitable<ordered_json> app_supports_multiple_windows(const json&, PluginCallContext&) { co_return true; }

// The listeners are for the back gesture of mobile shells, which this
// program has not: accepted and never called.
boost::asio::awaitable<ordered_json> app_register_listener(const json&, PluginCallContext&) { co_return nullptr; }
boost::asio::awaitable<ordered_json> app_remove_listener(const json&, PluginCallContext&) { co_return nullptr; }

boost::asio::awaitable<ordered_json> process_exit(const json& args, PluginCallContext& ctx) {
  // Without a code argument the exit code is 0.
  ctx.app.request_exit(optional_arg<std::int32_t>(args, "exit", "code").value_or(0));
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> process_restart(const json&, PluginCallContext& ctx) {
  // A restart is an exit with a reserved code; no new process is started here.
  ctx.app.request_exit(shell::kRestartExitCode);
  co_return nullptr;
}

// Levels 1 to 5: trace, debug, info, warn, error.
boost::asio::awaitable<ordered_json> log_log(const json& args, PluginCallContext&) {
  const auto level = required_arg<std::uint8_t>(args, "log", "level");
  const auto message = required_arg<std::string>(args, "log", "message");
  const auto location = optional_arg<std::string>(args, "log", "location");
  // The first slot repeats trace so that the level number can serve as the index: 1 is trace, 3 is
  // info and 5 is error.
  static const spdlog::level::level_enum kLevels[] = {spdlog::level::trace, spdlog::level::trace, spdlog::level::debug,
                                                      spdlog::level::info, spdlog::level::warn, spdlog::level::err};
  // The level is unsigned, so only the upper end needs a limit: 9 is logged as an error, and 0
  // falls on the extra trace slot.
  const auto at = kLevels[level <= 5 ? level : 5];
  // The message is an argument and not the format string, so braces in front-end text are logged
  // as they are. Location "main.js" puts "[main.js] " in front.
  platform::module_logger("webview")->log(at, "{}{}", location ? "[" + *location + "] " : std::string(), message);
  co_return nullptr;
}

constexpr PluginCommandEntry kAppCommands[] = {
    {"bundle_type", app_bundle_type},
    {"identifier", app_identifier},
    {"name", app_name},
    {"register_listener", app_register_listener},
    {"remove_listener", app_remove_listener},
    {"shell_version", app_shell_version},
    {"supports_multiple_windows", app_supports_multiple_windows},
    {"version", app_version},
};

constexpr PluginCommandEntry kProcessCommands[] = {
    {"exit", process_exit},
    {"restart", process_restart},
};

constexpr PluginCommandEntry kLogCommands[] = {
    {"log", log_log},
};

}  // namespace

// The spans point at constexpr arrays of static lifetime, so callers may keep them.
std::span<const PluginCommandEntry> app_plugin_commands() { return kAppCommands; }
std::span<const PluginCommandEntry> process_plugin_commands() { return kProcessCommands; }
std::span<const PluginCommandEntry> log_plugin_commands() { return kLogCommands; }

}  // namespace tidewharf::gui::plugins
