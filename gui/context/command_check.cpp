/*
 * Decides whether a window may make a plug-in call and gathers the patterns that limit the call. A
 * name is split at its first bar, then the full name is looked up in the denied map and after that
 * in the allowed map. The grant found travels in the returned call, and its scope id later leads
 * to the command scope. Nothing is copied from the authority for the grant, so the authority must
 * outlive the call.
 */
#include "gui/context/command_check.hpp"

#include <optional>

namespace tidewharf::gui::context {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Returns the first local grant with a matching window pattern, so when several grants match,
// their order decides which scope id the call gets.
const ResolvedCommand* grant_for_window(const CommandGrants& grants, const std::string& key,
                                        std::string_view window_label) {
  auto it = grants.find(key);
  if (it == grants.end()) return nullptr;
  for (const ResolvedCommand& grant : it->second) {
    if (grant.context.kind != ExecutionContext::Kind::Local) continue;
    for (const GlobPattern& pattern : grant.windows) {
      if (pattern.matches(window_label)) return &grant;
    }
  }
  return nullptr;
}

}  // namespace

// `substr` shortens the count for names under seven characters, so a short or empty name gives
// false and does not throw.
bool is_plugin_call(std::string_view name) { return name.substr(0, kPluginPrefix.size()) == kPluginPrefix; }

PluginCall check_plugin_call(const PermissionAuthority& authority, std::string_view name,
                             std::string_view window_label) {
  const std::size_t bar = name.find('|');
  if (!is_plugin_call(name) || bar == std::string_view::npos) {
    throw PluginCallRefused("not a plugin command: " + std::string(name));
  }
  // For "plugin:fs|exists" the prefix is 7 long and the bar is at 9, so the module is the 2
  // characters "fs" and the command starts at 10. The prefix holds no bar, so the subtraction
  // cannot wrap.
  PluginCall call{std::string(name.substr(kPluginPrefix.size(), bar - kPluginPrefix.size())),
                  std::string(name.substr(bar + 1)), nullptr};
  const std::string key(name);
  const std::string refusal = call.module + "." + call.command + " not allowed on window \"" +
                              std::string(window_label) + "\"";
  // Runs before the allowed lookup so that a denial wins over a grant for the same window. Both
  // refusals carry the same text.
  if (grant_for_window(authority.resolved.denied_commands, key, window_label) != nullptr) {
    throw PluginCallRefused(refusal);
  }
  call.grant = grant_for_window(authority.resolved.allowed_commands, key, window_label);
  if (call.grant == nullptr) throw PluginCallRefused(refusal);
  return call;
}

namespace {

// The entry's pattern text: its URL or its path pattern; none for an entry
// that is neither.
std::optional<std::string> pattern_text(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // The URL is tried first, so an entry with both members yields its URL.
  for (const char* key : {"url", "path"}) {
    if (auto it = entry.find(key); it != entry.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

void append_patterns(std::vector<std::string>& out, const std::vector<nlohmann::json>& entries) {
  for (const nlohmann::json& entry : entries) {
    if (auto text = pattern_text(entry)) out.push_back(std::move(*text));
  }
}

void append_scope(ScopePatterns& out, const ResolvedScope& scope) {
  append_patterns(out.allow, scope.allow);
  append_patterns(out.deny, scope.deny);
}

}  // namespace

ScopePatterns scope_patterns(const ResolvedScope& scope) {
  ScopePatterns out;
  append_scope(out, scope);
  return out;
}

// A module without a global scope, or a grant without a scope id, adds nothing; with neither, both
// lists come back empty and no error is raised.
ScopePatterns plugin_call_scope(const PermissionAuthority& authority, const PluginCall& call) {
  ScopePatterns out;
  const auto& resolved = authority.resolved;
  if (auto global = resolved.global_scopes.find(call.module); global != resolved.global_scopes.end()) {
    append_scope(out, global->second);
  }
  if (call.grant != nullptr && call.grant->scope_id) {
    if (auto own = resolved.command_scopes.find(*call.grant->scope_id); own != resolved.command_scopes.end()) {
      append_scope(out, own->second);
    }
  }
  return out;
}

}  // namespace tidewharf::gui::context
