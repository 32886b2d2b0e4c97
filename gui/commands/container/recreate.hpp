#pragma once

// The two commands that replace a container by a new one made from its own
// configuration: an upgrade to a freshly pulled image, and a recreate with
// other published ports. Each stays open until the recreate has ended,
// reporting its progress on the call's channel, and answers
// {"container_id": the new container's id}.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::recreate_commands {

// The image is `newImage` unchanged when given, else the one the container
// was created with (the empty text when it has none).
boost::asio::awaitable<std::string> upgrade_container(const CommandContext& ctx, Invocation& inv);
// Refused before anything starts for an AutoRemove container and for
// exposures the port check refuses.
boost::asio::awaitable<std::string> recreate_container_with_ports(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::recreate_commands
