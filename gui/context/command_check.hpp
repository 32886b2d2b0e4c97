#pragma once

// The shell's check of the front-end's shell and plug-in calls
// ("plugin:<module>|<command>") against the context's allow-list, and the
// scope data a plug-in checks the call's paths and URLs against.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context/app_context.hpp"
#include "gui/context/scope_patterns.hpp"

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

// The pattern texts of a scope, in order: a URL pattern or a path pattern
// as the manifest writes it, variable included.
ScopePatterns scope_patterns(const ResolvedScope& scope);

// What a call admitted by `call.grant` may reach: the plug-in's global
// scope followed by the grant's command scope, when it has one.
ScopePatterns plugin_call_scope(const PermissionAuthority& authority, const PluginCall& call);

}  // namespace tidewharf::gui::context
