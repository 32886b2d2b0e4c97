#pragma once

// The front-end's path commands: base directories and path text helpers.
// They read nothing from the disk but the working folder.

#include <span>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

std::span<const PluginCommandEntry> path_plugin_commands();

}  // namespace tidewharf::gui::plugins
