#pragma once

// Opening links and files in the user's own programs, through xdg-open with
// the link or path as its one argument (never a shell line). Links must
// match the call's scope and never have the file: scheme; paths must be in
// the call's scope; the front-end cannot name another program to run.

#include <span>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

// open_url, open_path, reveal_item_in_dir.
std::span<const PluginCommandEntry> opener_plugin_commands();

}  // namespace tidewharf::gui::plugins
