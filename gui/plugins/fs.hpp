#pragma once

// The file-system commands of the front-end. Every path is checked against
// the call's scope after it has been made canonical (see scope.hpp), and the
// work is done on the canonical path, so what was checked is what is used.

#include <span>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

std::span<const PluginCommandEntry> fs_plugin_commands();

}  // namespace tidewharf::gui::plugins
