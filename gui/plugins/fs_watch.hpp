#pragma once

// Watching files and folders for the front-end: each change below a watched
// path that the call's scope admits goes to the call's channel as
// {"type": "create" | "modify" | "remove", "paths": [path]}, as it
// happens, until the watch is closed (unwatch) or the page has gone.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

// {paths, options: {recursive, baseDir}} with a channel: the watch's id.
boost::asio::awaitable<nlohmann::ordered_json> fs_watch(const nlohmann::json& args, PluginCallContext& ctx);
// {rid}.
boost::asio::awaitable<nlohmann::ordered_json> fs_unwatch(const nlohmann::json& args, PluginCallContext& ctx);

}  // namespace tidewharf::gui::plugins
