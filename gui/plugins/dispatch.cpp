/*
 * Finds the function behind a module and command name and runs it. The module name picks a list
 * from a fixed table, the command name picks an entry in that list, and the entry's coroutine is
 * awaited with the caller's arguments and context. Closing a resource is defined here too, since
 * it serves the resources of any module.
 */
#include "gui/plugins/dispatch.hpp"

#include <array>
#include <utility>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/app.hpp"
#include "gui/plugins/fs.hpp"
#include "gui/plugins/http.hpp"
#include "gui/plugins/opener.hpp"
#include "gui/plugins/os.hpp"
#include "gui/plugins/path.hpp"

namespace tidewharf::gui::plugins {
namespace {

boost::asio::awaitable<ordered_json> resources_close(const json& args, PluginCallContext& ctx) {
  ctx.services.resources.close(commands::required_arg<ResourceId>(args, "close", "rid"));
  co_return nullptr;
}

constexpr PluginCommandEntry kResourceCommands[] = {{"close", resources_close}};

std::span<const PluginCommandEntry> resource_plugin_commands() { return kResourceCommands; }

using CommandList = std::span<const PluginCommandEntry> (*)();

// Keep the count equal to the number of rows: a spare slot would hold an empty name and a null
// function pointer, which an empty module name would match and call.
constexpr std::array<std::pair<std::string_view, CommandList>, 12> kPluginModules{{
    {"analytics", analytics_plugin_commands},
    {"app", app_plugin_commands},
    {"fs", fs_plugin_commands},
    {"http", http_plugin_commands},
    {"log", log_plugin_commands},
    {"opener", opener_plugin_commands},
    {"os", os_plugin_commands},
    {"path", path_plugin_commands},
    {"process", process_plugin_commands},
    {"resources", resource_plugin_commands},
    {"sql", sql_plugin_commands},
    {"store", store_plugin_commands},
}};

PluginCommand find_plugin_command(std::string_view module, std::string_view command) {
  for (const auto& [name, list] : kPluginModules) {
    if (name != module) continue;
    for (const auto& entry : list()) {
      if (entry.name == command) return entry.run;
    }
  }
  // An unknown module and an unknown command in a known module both end here, so the caller gives
  // one answer for both.
  return nullptr;
}

}  // namespace

std::string plugin_key(std::string_view module, std::string_view command) {
  std::string key = "plugin:";
  key.append(module).append("|").append(command);
  return key;
}

boost::asio::awaitable<ordered_json> dispatch_plugin(std::string_view module, std::string_view command,
                                                     const json& args, PluginCallContext& ctx) {
  const PluginCommand run = find_plugin_command(module, command);
  if (!run) {
    throw core::error::CommandError::other(plugin_key(module, command) + " is not available in this build");
  }
  // Awaiting here, rather than returning the inner awaitable, keeps this coroutine alive until the
  // command ends.
  co_return co_await run(args, ctx);
}

}  // namespace tidewharf::gui::plugins
