#pragma once

// What every plug-in command is given: the shell, the plug-ins' shared
// state, and the scope of this call.

#include <memory>
#include <span>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/scope.hpp"
#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::plugins {

class PluginServices;

// The names every command file of the plug-ins uses.
using core::error::CommandError;
using nlohmann::json;
using nlohmann::ordered_json;
using commands::optional_arg;
using commands::required_arg;

struct PluginCallContext {
  shell::AppHandle& app;
  PluginServices& services;
  // The plug-in's global scope and the command scope of the grant that
  // admitted the call, together (an empty scope admits no path and no URL).
  ScopeLists scope;
  // The front-end channel the call carried ("onEvent"), for the commands
  // that report as they go; null when it carried none.
  std::shared_ptr<shell::FrontendChannel> channel = nullptr;
};

using PluginCommand = boost::asio::awaitable<nlohmann::ordered_json> (*)(const nlohmann::json& args,
                                                                          PluginCallContext& ctx);

struct PluginCommandEntry {
  std::string_view name;
  PluginCommand run;
};

// The command key the front-end calls, "plugin:<module>|<command>".
std::string plugin_key(std::string_view module, std::string_view command);

}  // namespace tidewharf::gui::plugins
