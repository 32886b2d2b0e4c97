#pragma once

// The scope check of the plug-in commands that reach paths and URLs. A
// scope is two lists of patterns: a call passes when no deny pattern
// matches and an allow pattern does.
//
// Path patterns begin with a base-directory variable ("$HOME/**"): the bare
// variable is the directory itself, "/*" adds its direct entries and "/**"
// every entry at any depth below it; other segments may hold the wildcards
// "*" and "?". Both the requested path and the variable's directory are made
// canonical first (".." taken away, every symbolic link followed, also one
// that points nowhere yet), so no spelling and no link leaves a scope.
// URL patterns are wildcard patterns over the whole URL text, "*" matching
// any run of characters.

#include <filesystem>
#include <string>
#include <vector>

#include "gui/context/scope_patterns.hpp"
#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::plugins {

using ScopeLists = context::ScopePatterns;

// The path with ".." and "." taken away and every symbolic link on it
// followed, leaving the parts that do not exist as they are. A relative path
// is taken relative to the working folder. Throws
// std::filesystem::filesystem_error (too many links: ELOOP).
std::filesystem::path canonical_for_scope(const std::filesystem::path& path);

// The path that lstat, unlink and rename act on: its folder made canonical
// as above, its last part kept as it is, so a link there is the link
// itself. A last part "." or "..", or a trailing "/", is walked like any
// other part, as the kernel walks it. Throws as canonical_for_scope.
std::filesystem::path canonical_keeping_last(const std::filesystem::path& path);

// Whether the path is admitted. Throws shell::ShellPathError when a pattern's
// variable names a folder the shell cannot give.
bool path_in_scope(const ScopeLists& scope, const std::filesystem::path& path, const shell::AppHandle& app);

// The same for a path already made canonical (by one of the two functions
// above): matched as it stands, nothing on it walked again.
bool canonical_path_in_scope(const ScopeLists& scope, const std::filesystem::path& canonical,
                             const shell::AppHandle& app);

bool url_in_scope(const ScopeLists& scope, const std::string& url);

}  // namespace tidewharf::gui::plugins
