#pragma once

// The image-upgrade watches from the front-end: which images are watched
// on which host, their check history, and a check of one watch at once.
// Each command opens its own connection to the desktop database and runs
// one operation of the watch store on it; none goes through the daemon.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::image_upgrade_commands {

using Answer = boost::asio::awaitable<std::string>;

// {"hostId"?}: every host's watches without it, oldest first.
Answer list_image_upgrade_watches(const CommandContext& ctx, Invocation& inv);
// {"hostId", "imageRef"}: the watch as stored (an existing pair keeps its id).
Answer add_image_upgrade_watch(const CommandContext& ctx, Invocation& inv);
// {"id"}: null, whether or not a watch had the id.
Answer delete_image_upgrade_watch(const CommandContext& ctx, Invocation& inv);
// {"hostId", "imageRefs"}: {"created", "existing"}.
Answer bulk_add_image_upgrade_watches(const CommandContext& ctx, Invocation& inv);
// {"hostId", "imageRef"}: {"watched", "watchId"}.
Answer is_image_upgrade_watched(const CommandContext& ctx, Invocation& inv);
// {"watchId", "limit"?}: at most `limit` (20) checks, newest first.
Answer list_image_upgrade_checks(const CommandContext& ctx, Invocation& inv);
// {"id"}: the watch checked now, in the desktop program.
Answer check_image_upgrade_now(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::image_upgrade_commands
