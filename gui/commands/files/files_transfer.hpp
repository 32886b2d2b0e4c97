#pragma once

// Moving files and folders between this machine and a container through
// the engine's archive endpoints, all tar work in memory.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/files/files.hpp"

namespace tidewharf::gui::commands::files_wrappers {

Answer download_from_container(const CommandContext& ctx, Invocation& inv);
Answer download_file_to_local(const CommandContext& ctx, Invocation& inv);
Answer download_folder_from_container(const CommandContext& ctx, Invocation& inv);
Answer upload_file_to_container(const CommandContext& ctx, Invocation& inv);
Answer upload_folder_to_container(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::files_wrappers
