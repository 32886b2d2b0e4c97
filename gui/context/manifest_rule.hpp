#pragma once

// How a manifest is made from its commands: every command gets an "allow-"
// permission that allows exactly it and a "deny-" permission that denies
// exactly it ("_" written "-"), and the default set names the "allow-"
// permissions of its commands in the stored order. Each manifest's table
// lists only its commands and its exceptions.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context/app_context.hpp"

namespace tidewharf::gui::context {

using ManifestMap = std::map<std::string, PermissionManifest>;
using Names = std::span<const std::string_view>;

struct ManifestSpec {
  std::string_view name;
  // In the default set's stored order.
  Names default_commands;
  // The manifest's other commands.
  Names other_commands = {};
  // Written before each default member ("automation:" names them from
  // outside the manifest).
  std::string_view default_member_prefix = {};
  // Members of the default set after those of its commands.
  Names extra_default_members = {};
  // When not empty, only these commands have a "deny-" permission.
  Names denied_only = {};
};

// The command name with "-" for "_".
std::string permission_word(std::string_view command);
Permission allow_permission(std::string_view command);
Permission deny_permission(std::string_view command);
// A permission that allows the commands in order and denies nothing.
Permission group_permission(std::string identifier, std::vector<std::string> commands);
PermissionSet make_set(std::string identifier, std::vector<std::string> members);
// Enters the permission under its own identifier.
void add_permission(PermissionManifest& manifest, Permission permission);

PermissionManifest build_manifest(const ManifestSpec& spec);
// Builds each manifest whole (`finish`, when given, adds what a manifest
// has beyond its commands), then enters it under its name.
using ManifestFinish = void (*)(std::string_view name, PermissionManifest& manifest);
void add_manifests(ManifestMap& manifests, std::span<const ManifestSpec> specs, ManifestFinish finish = nullptr);

}  // namespace tidewharf::gui::context
