#pragma once

// The desktop program's application context: its configuration, package
// information, window icon, front-end assets and the permission authority
// the shell checks the front-end's shell and plug-in calls against. It is
// built once, from constants, and never changes afterwards.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/context/asset_provider.hpp"
#include "gui/context/glob_pattern.hpp"

namespace tidewharf::gui::context {

// ---- permission vocabulary ------------------------------------------------

// Both lists of a permission's scope are optional: absent is not empty.
struct PermissionScope {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
};

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Permission {
  std::uint64_t version = 0;
  std::string identifier;
  std::optional<std::string> description;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::vector<std::uint8_t>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;  // always present, empty in this program
  std::vector<std::string> permissions;
};

// std::map<std::string, ...> orders keys by bytes, a prefix first.
struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// ---- resolved allow-list and scopes ---------------------------------------

struct ExecutionContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<std::string> remote_url_pattern;  // for Remote only
};

// One grant of one command.
struct ResolvedCommand {
  ExecutionContext context;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope_id;
};

// Scope entries are one-member objects: {"path": pattern} or {"url": pattern}.
struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

using CommandGrants = std::map<std::string, std::vector<ResolvedCommand>>;

struct ResolvedPermissions {
  CommandGrants allowed_commands;
  CommandGrants denied_commands;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope> global_scopes;
  bool flag = false;
};

struct PermissionAuthority {
  std::map<std::string, PermissionManifest> manifests;
  ResolvedPermissions resolved;
};

// ---- configuration ----------------------------------------------------------

struct DevUrl {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

struct AppConfiguration {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  DevUrl dev_url;
  std::filesystem::path frontend_dist;
  std::vector<std::string> bundle_icons;
  // Unordered by design: nothing may rely on the order of the plug-ins.
  std::unordered_map<std::string, nlohmann::json> plugins;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;
};

// RGBA pixels, 4 bytes each, rows from the top; the pixels live in static
// data and are referenced, not copied.
struct IconImage {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0, height = 0;
};

struct AppContext {
  AppConfiguration config;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconImage> default_window_icon;
  std::optional<IconImage> tray_icon;
  PermissionAuthority authority;
  std::unique_ptr<AssetProvider> assets;
  std::optional<std::vector<std::string_view>> plugin_global_scripts;
};

}  // namespace tidewharf::gui::context
