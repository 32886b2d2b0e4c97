#pragma once

// The front-end's questions about the operating system.

#include <span>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

std::span<const PluginCommandEntry> os_plugin_commands();

}  // namespace tidewharf::gui::plugins
