#pragma once

// The image-upgrade settings from the front-end: the default notification
// channels, kept in the desktop database, and the interval of the daemon's
// one scheduled task of image-upgrade checks, read and set through the
// daemon. An update's task steps run under one lock of the process, so two
// updates that find no task make one, not two.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::image_upgrade_commands {

// No arguments: {"defaultChannels", "globalIntervalSeconds"}.
boost::asio::awaitable<std::string> get_image_upgrade_settings(const CommandContext& ctx, Invocation& inv);
// {"input": {"defaultChannels"?, "globalIntervalSeconds"?}}: the settings
// read again after the change.
boost::asio::awaitable<std::string> update_image_upgrade_settings(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::image_upgrade_commands
