#pragma once

// The volume browser: a waiting container that mounts one volume at
// "/data", for the container file commands to look into.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands {

inline constexpr const char* kVolumeBrowserImage = "alpine:latest";

// The engine's create body of the browser container for the volume. Throws
// CommandError Command for a name holding "/" or ":", which the engine
// would read as a host path to bind or as a second mount field.
nlohmann::json volume_browser_create_body(std::string_view volume_name);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::volume_browse_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer check_volume_browser_image(const CommandContext& ctx, Invocation& inv);
Answer create_volume_browser(const CommandContext& ctx, Invocation& inv);
Answer remove_volume_browser(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::volume_browse_wrappers
