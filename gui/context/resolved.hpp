#pragma once

// The resolved part of the permission authority: which shell and plug-in
// commands the front-end may call, from which windows, and the scopes that
// go with them.

#include "gui/context/app_context.hpp"

namespace tidewharf::gui::context {

// The windows every grant admits, and the one the updater's second grants
// keep to.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSpotlightWindow = "spotlight";

// "plugin:<module>|<command>" → its grants. A constant table of its own,
// not derived from the manifests. Throws GlobPatternError.
CommandGrants build_allowed_commands();
// Scope ids 1 to 6: the opener's "open_path" and the five HTTP commands.
std::map<std::uint64_t, ResolvedScope> build_command_scopes();
// "fs" and "opener".
std::map<std::string, ResolvedScope> build_global_scopes();

// The data folder's files the front-end never reads through the file
// system plug-in, although they lie under the home directory: the
// database with its journal files, the endpoint files and their
// temporary siblings, and the secrets folder.
std::vector<std::string> fs_secret_denials();

}  // namespace tidewharf::gui::context
