#pragma once

// The streamed image commands: each starts its engine stream through the
// starters the local server shares, registers it under its scope and the
// caller's task id, hands it to a forwarding task that writes the frames to
// the call's channel, and answers null at once.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::image_commands {

// Scope "image-pull". A reference without tag or digest pulls the options'
// tag, "latest" without one.
boost::asio::awaitable<std::string> pull_image(const CommandContext& ctx, Invocation& inv);
// Scope "image-push"; `tag` is sent only when given.
boost::asio::awaitable<std::string> push_image(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::image_commands
