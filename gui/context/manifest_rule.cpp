/*
 * Turns tables of commands into permission manifests and stores them by name. A command yields an
 * allow permission and, depending on the spec, a deny twin, while the default set only lists
 * permission names as text. An optional hook can change a manifest before it enters the map.
 */
#include "gui/context/manifest_rule.hpp"

#include <algorithm>
#include <utility>

namespace tidewharf::gui::context {

std::string permission_word(std::string_view command) {
  std::string word(command);
  std::replace(word.begin(), word.end(), '_', '-');
  return word;
}

Permission allow_permission(std::string_view command) {
  Permission p;
  p.identifier = "allow-" + permission_word(command);
  p.commands.allow.emplace_back(command);
  return p;
}

Permission deny_permission(std::string_view command) {
  Permission p;
  p.identifier = "deny-" + permission_word(command);
  p.commands.deny.emplace_back(command);
  return p;
}

Permission group_permission(std::string identifier, std::vector<std::string> commands) {
  Permission p;
  p.identifier = std::move(identifier);
  p.commands.allow = std::move(commands);
  return p;
}

PermissionSet make_set(std::string identifier, std::vector<std::string> members) {
  return PermissionSet{std::move(identifier), std::string(), std::move(members)};
}

void add_permission(PermissionManifest& manifest, Permission permission) {
  // The key is copied first, because the next line moves the permission it comes from. A repeated
  // identifier replaces the earlier entry.
  std::string key = permission.identifier;
  manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

PermissionManifest build_manifest(const ManifestSpec& spec) {
  PermissionManifest manifest;
  std::vector<std::string> members;
  for (std::string_view command : spec.default_commands) {
    // With an empty prefix, app_hide becomes "allow-app-hide", the same text that allow_permission
    // uses as the key. The two must stay in step.
    members.push_back(std::string(spec.default_member_prefix) + "allow-" + permission_word(command));
  }
  for (std::string_view member : spec.extra_default_members) members.emplace_back(member);
  manifest.default_set = make_set("default", std::move(members));

  const auto is_denied = [&](std::string_view command) {
    // An empty denied_only means that all commands get a deny permission, not none.
    return spec.denied_only.empty() ||
           std::find(spec.denied_only.begin(), spec.denied_only.end(), command) != spec.denied_only.end();
  };
  for (Names commands : {spec.default_commands, spec.other_commands}) {
    for (std::string_view command : commands) {
      add_permission(manifest, allow_permission(command));
      if (is_denied(command)) add_permission(manifest, deny_permission(command));
    }
  }
  return manifest;
}

void add_manifests(ManifestMap& manifests, std::span<const ManifestSpec> specs, ManifestFinish finish) {
  for (const ManifestSpec& spec : specs) {
    PermissionManifest manifest = build_manifest(spec);
    // The hook runs while the manifest is still local, so its changes are part of what is moved
    // into the map.
    if (finish != nullptr) finish(spec.name, manifest);
    manifests.insert_or_assign(std::string(spec.name), std::move(manifest));
  }
}

}  // namespace tidewharf::gui::context
