#pragma once

// The one way into the plug-in commands that need no display: the command
// handler calls it for "plugin:<module>|<command>" once the call has been
// admitted, with the call's scope in the context. Modules: fs, store, http,
// sql, path, os, app, log, process, opener, analytics and resources (close).
// Any other module or command (the updater, the front-end's own menus,
// trays and images, automation) answers CommandError Other
// "plugin:<module>|<command> is not available in this build". Argument
// errors are commands::InvalidArgs; every other failure a CommandError.

#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/plugins/plugin_call.hpp"
#include "gui/plugins/plugin_services.hpp"

namespace tidewharf::gui::plugins {

boost::asio::awaitable<nlohmann::ordered_json> dispatch_plugin(std::string_view module, std::string_view command,
                                                               const nlohmann::json& args, PluginCallContext& ctx);

}  // namespace tidewharf::gui::plugins
