#pragma once

// The small plug-ins about the program itself: the shell's app module, the
// process commands (through the shell) and the front-end's log lines.

#include <span>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

// The shell's "app" module: version, name, shell_version, identifier,
// bundle_type, register_listener, remove_listener, supports_multiple_windows.
std::span<const PluginCommandEntry> app_plugin_commands();
// exit and restart, through the shell.
std::span<const PluginCommandEntry> process_plugin_commands();
// log: one line of the front-end into the program's log.
std::span<const PluginCommandEntry> log_plugin_commands();

}  // namespace tidewharf::gui::plugins
