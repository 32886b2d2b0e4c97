#pragma once

// The shell's check of the front-end's shell and plug-in calls
// ("plugin:<module>|<command>") against the context's allow-list, and the
// scope data a plug-in checks the call's paths and URLs against.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context/app_context.hpp"

namespace tidewharf::gui::context {

class PluginCallRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PluginCall {
  std::string module;
  std::string command;
  // The grant that admitted the call; it lives as long as the authority.
  const ResolvedCommand* grant = nullptr;
};

// Whether the name is a shell or plug-in call at all.
bool is_plugin_call(std::string_view name);

// Admits a call only through a grant of its key, made for the program's own
// pages, whose window patterns match the calling window; a grant of the
// denied map for that window refuses it first. Throws PluginCallRefused.
PluginCall check_plugin_call(const PermissionAuthority& authority, std::string_view name,
                             std::string_view window_label);

// The folders the base-directory variables stand for ("$HOME" → the home
// folder); a variable this machine has no folder for is absent.
struct BaseDirectories {
  std::map<std::string, std::filesystem::path> folders;

  // From HOME and the XDG variables (and user-dirs.dirs), with $APPDATA and
  // $APPLOCALDATA the program's data folder and $RESOURCE its resources.
  static BaseDirectories from_environment(const std::filesystem::path& app_data_dir,
                                          const std::optional<std::filesystem::path>& resource_dir);
  const std::filesystem::path* find(std::string_view variable) const;
};

// Allow and deny patterns as plain texts: a path pattern with its variable
// replaced by the folder, a URL pattern as it is. An entry whose variable
// has no folder is left out.
struct ScopePatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

ScopePatterns resolve_scope(const ResolvedScope& scope, const BaseDirectories& dirs);

// What a call admitted by `call.grant` may reach: the plug-in's global
// scope followed by the grant's command scope, when it has one.
ScopePatterns plugin_call_scope(const PermissionAuthority& authority, const PluginCall& call,
                                const BaseDirectories& dirs);

}  // namespace tidewharf::gui::context
