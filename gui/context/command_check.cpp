#include "gui/context/command_check.hpp"

#include <cstdlib>
#include <fstream>

namespace tidewharf::gui::context {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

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

// An absolute path from the environment; relative ones are ignored, as
// the XDG rules ask.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// The user's named folders: user-dirs.dirs when it names them
// (XDG_MUSIC_DIR="$HOME/Music"), else the usual names under the home.
std::map<std::string, std::filesystem::path> user_dirs(const std::filesystem::path& home,
                                                       const std::filesystem::path& config_home) {
  std::map<std::string, std::filesystem::path> dirs = {
      {"DESKTOP", home / "Desktop"},   {"DOCUMENTS", home / "Documents"}, {"DOWNLOAD", home / "Downloads"},
      {"MUSIC", home / "Music"},       {"PICTURES", home / "Pictures"},   {"PUBLICSHARE", home / "Public"},
      {"TEMPLATES", home / "Templates"}, {"VIDEOS", home / "Videos"}};
  std::ifstream file(config_home / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t eq = line.find('=');
    if (line.rfind("XDG_", 0) != 0 || eq == std::string::npos || eq < 9 || line.substr(eq - 4, 4) != "_DIR") continue;
    std::string name = line.substr(4, eq - 8);
    std::string value = line.substr(eq + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      dirs[name] = home.string() + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      dirs[name] = value;
    }
  }
  return dirs;
}

}  // namespace

bool is_plugin_call(std::string_view name) { return name.substr(0, kPluginPrefix.size()) == kPluginPrefix; }

PluginCall check_plugin_call(const PermissionAuthority& authority, std::string_view name,
                             std::string_view window_label) {
  const std::size_t bar = name.find('|');
  if (!is_plugin_call(name) || bar == std::string_view::npos) {
    throw PluginCallRefused("not a plugin command: " + std::string(name));
  }
  PluginCall call{std::string(name.substr(kPluginPrefix.size(), bar - kPluginPrefix.size())),
                  std::string(name.substr(bar + 1)), nullptr};
  const std::string key(name);
  const std::string refusal = call.module + "." + call.command + " not allowed on window \"" +
                              std::string(window_label) + "\"";
  if (grant_for_window(authority.resolved.denied_commands, key, window_label) != nullptr) {
    throw PluginCallRefused(refusal);
  }
  call.grant = grant_for_window(authority.resolved.allowed_commands, key, window_label);
  if (call.grant == nullptr) throw PluginCallRefused(refusal);
  return call;
}

BaseDirectories BaseDirectories::from_environment(const std::filesystem::path& app_data_dir,
                                                  const std::optional<std::filesystem::path>& resource_dir) {
  BaseDirectories dirs;
  auto& f = dirs.folders;
  f["$APPDATA"] = app_data_dir;
  f["$APPLOCALDATA"] = app_data_dir;
  f["$APPLOG"] = app_data_dir / "logs";
  f["$LOG"] = app_data_dir / "logs";
  if (resource_dir) f["$RESOURCE"] = *resource_dir;
  std::error_code ec;
  if (auto temp = std::filesystem::temp_directory_path(ec); !ec) f["$TEMP"] = temp;
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) f["$RUNTIME"] = *runtime;
  const std::optional<std::filesystem::path> home = absolute_env("HOME");
  if (!home) return dirs;
  f["$HOME"] = *home;
  const std::filesystem::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  const std::filesystem::path cache = absolute_env("XDG_CACHE_HOME").value_or(*home / ".cache");
  const std::filesystem::path data = absolute_env("XDG_DATA_HOME").value_or(*home / ".local" / "share");
  f["$CONFIG"] = config;
  f["$CACHE"] = cache;
  f["$DATA"] = data;
  f["$LOCALDATA"] = data;
  f["$APPCONFIG"] = config / "app.tidewharf";
  f["$APPCACHE"] = cache / "app.tidewharf";
  f["$EXE"] = *home / ".local" / "bin";
  f["$FONT"] = data / "fonts";
  const auto named = user_dirs(*home, config);
  f["$AUDIO"] = named.at("MUSIC");
  f["$DESKTOP"] = named.at("DESKTOP");
  f["$DOCUMENT"] = named.at("DOCUMENTS");
  f["$DOWNLOAD"] = named.at("DOWNLOAD");
  f["$PICTURE"] = named.at("PICTURES");
  f["$PUBLIC"] = named.at("PUBLICSHARE");
  f["$TEMPLATE"] = named.at("TEMPLATES");
  f["$VIDEO"] = named.at("VIDEOS");
  return dirs;
}

const std::filesystem::path* BaseDirectories::find(std::string_view variable) const {
  auto it = folders.find(std::string(variable));
  return it == folders.end() ? nullptr : &it->second;
}

namespace {

// The entry's pattern text with its variable replaced; none when the
// variable has no folder or the entry is not a pattern entry.
std::optional<std::string> resolve_entry(const nlohmann::json& entry, const BaseDirectories& dirs) {
  if (!entry.is_object()) return std::nullopt;
  if (auto url = entry.find("url"); url != entry.end() && url->is_string()) return url->get<std::string>();
  auto path = entry.find("path");
  if (path == entry.end() || !path->is_string()) return std::nullopt;
  const std::string& pattern = path->get_ref<const std::string&>();
  if (pattern.empty() || pattern[0] != '$') return pattern;
  const std::size_t end = pattern.find('/');
  const std::filesystem::path* folder = dirs.find(std::string_view(pattern).substr(0, end));
  if (folder == nullptr) return std::nullopt;
  return folder->string() + (end == std::string::npos ? std::string() : pattern.substr(end));
}

void append_resolved(std::vector<std::string>& out, const std::vector<nlohmann::json>& entries,
                     const BaseDirectories& dirs) {
  for (const nlohmann::json& entry : entries) {
    if (auto resolved = resolve_entry(entry, dirs)) out.push_back(std::move(*resolved));
  }
}

void append_scope(ScopePatterns& out, const ResolvedScope& scope, const BaseDirectories& dirs) {
  append_resolved(out.allow, scope.allow, dirs);
  append_resolved(out.deny, scope.deny, dirs);
}

}  // namespace

ScopePatterns resolve_scope(const ResolvedScope& scope, const BaseDirectories& dirs) {
  ScopePatterns out;
  append_scope(out, scope, dirs);
  return out;
}

ScopePatterns plugin_call_scope(const PermissionAuthority& authority, const PluginCall& call,
                                const BaseDirectories& dirs) {
  ScopePatterns out;
  const auto& resolved = authority.resolved;
  if (auto global = resolved.global_scopes.find(call.module); global != resolved.global_scopes.end()) {
    append_scope(out, global->second, dirs);
  }
  if (call.grant != nullptr && call.grant->scope_id) {
    if (auto own = resolved.command_scopes.find(*call.grant->scope_id); own != resolved.command_scopes.end()) {
      append_scope(out, own->second, dirs);
    }
  }
  return out;
}

}  // namespace tidewharf::gui::context
