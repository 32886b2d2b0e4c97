/*
 * Builds the manifest of the fs plug-in from a few tables instead of writing out each permission.
 * Commands yield allow and deny permissions, groups bundle commands, and directory words yield
 * scope permissions. Access sets then pair a group with a scope, and the default set names groups
 * and another set. All these links are plain strings put together from the same words and
 * suffixes, and nothing here checks that a name exists, so renaming one means changing its users
 * too.
 */
#include "gui/context/manifests.hpp"

#include <array>
#include <string_view>

#include "gui/context/scope_tables.hpp"

namespace tidewharf::gui::context {

namespace {

using std::string_view;

// Each name gives two permissions, one allowing and one denying it, so these 25 commands make 50.
constexpr std::array<string_view, 25> kFsCommands = {
    "copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
    "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
    "remove", "rename", "seek", "size", "stat", "truncate", "unwatch", "watch", "write", "write_file",
    "write_text_file"};

// The list member refers to its names without owning them. That works for a table with static
// storage, but a group must not outlive the braces it was built from.
struct FsGroup {
  string_view identifier;
  std::initializer_list<string_view> commands;
};

// The command groups; two of them name a scope permission among their
// commands, which the allow-list then keys like a command.
const std::array<FsGroup, 8> kFsGroups = {{
    {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
    {"read-all",
     {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
    {"read-app-specific-dirs-recursive",
     {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "exists",
      "scope-app-recursive"}},
    {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
    {"read-files",
     {"read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "seek",
      "stat", "lstat", "fstat", "exists"}},
    {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
    {"write-all",
     {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
      "write_text_file"}},
    {"write-files",
     {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
      "write_text_file"}},
}};

// "allow-" permissions that allow more than their own command.
struct WiderAllow {
  // The command whose allow permission is widened; it has to match a name in the command table, or
  // the row has no effect.
  string_view command;
  // Replaces the permission's usual list, so it must repeat the command itself.
  std::initializer_list<string_view> allows;
};
const std::array<WiderAllow, 2> kFsWiderAllows = {{
    {"read_text_file_lines", {"read_text_file_lines", "read_text_file_lines_next"}},
    {"write_file", {"write_file", "open", "write"}},
}};

// Used twice: to create the two permissions, and by index as the members of "deny-default".
constexpr std::array<string_view, 2> kWebviewDataDenials = {"deny-webview-data-linux", "deny-webview-data-windows"};

// Makes owned strings out of the views, since permissions store their command names as strings.
std::vector<std::string> texts(std::initializer_list<string_view> names) {
  return {names.begin(), names.end()};
}

// Starts from an empty command list; serves for permissions that are mere names and as the base
// for those that carry a scope.
Permission empty_permission(string_view identifier) { return group_permission(std::string(identifier), {}); }

// Fills in the allow list of the scope alone; the reach selects which path entries the directory
// word expands to.
void add_scope_permission(PermissionManifest& manifest, std::string identifier, string_view word, ScopeReach reach) {
  Permission p = empty_permission(identifier);
  p.scope.allow = scope_path_entries(word, reach);
  add_permission(manifest, std::move(p));
}

// The directory words of the scope permissions and access sets: "app" for
// the five application directories together, then every variable's word.
std::vector<string_view> fs_directory_words() {
  std::vector<string_view> words{"app"};
  words.insert(words.end(), kBaseDirectoryWords.begin(), kBaseDirectoryWords.end());
  return words;
}

void add_fs_permissions(PermissionManifest& manifest) {
  for (string_view command : kFsCommands) {
    Permission allow = allow_permission(command);
    for (const WiderAllow& wider : kFsWiderAllows) {
      // Assigns instead of appending: for "write_file" the allow list becomes write_file, open and
      // write. The deny permission below is not widened and is built from the command alone.
      if (wider.command == command) allow.commands.allow = texts(wider.allows);
    }
    add_permission(manifest, std::move(allow));
    add_permission(manifest, deny_permission(command));
  }
  for (string_view denial : kWebviewDataDenials) add_permission(manifest, empty_permission(denial));
  for (const FsGroup& group : kFsGroups) {
    add_permission(manifest, group_permission(std::string(group.identifier), texts(group.commands)));
  }
  add_permission(manifest, empty_permission("scope"));
  // Three permissions per word: "app" gives scope-app, scope-app-index and scope-app-recursive.
  // The command groups above refer to the last two by name, so these suffixes must stay in step
  // with them.
  for (string_view word : fs_directory_words()) {
    const std::string base = "scope-" + std::string(word);
    add_scope_permission(manifest, base, word, ScopeReach::Plain);
    add_scope_permission(manifest, base + "-index", word, ScopeReach::Index);
    add_scope_permission(manifest, base + "-recursive", word, ScopeReach::Recursive);
  }
}

// Six access sets per directory: a command group with one of the
// directory's scope permissions.
void add_fs_sets(PermissionManifest& manifest) {
  struct Row {
    string_view suffix, group, scope_suffix;
  };
  // An empty scope suffix selects the plain scope permission. For "app", the third row gives the
  // set allow-app-read with read-all and scope-app, while the second gives
  // allow-app-meta-recursive with read-meta and scope-app-recursive. The non-recursive metadata
  // row uses the index scope, not the plain one.
  constexpr std::array<Row, 6> rows = {{
      {"-meta", "read-meta", "-index"},
      {"-meta-recursive", "read-meta", "-recursive"},
      {"-read", "read-all", ""},
      {"-read-recursive", "read-all", "-recursive"},
      {"-write", "write-all", ""},
      {"-write-recursive", "write-all", "-recursive"},
  }};
  for (string_view word : fs_directory_words()) {
    for (const Row& row : rows) {
      std::string id = "allow-" + std::string(word) + std::string(row.suffix);
      std::string scope = "scope-" + std::string(word) + std::string(row.scope_suffix);
      // The id serves as both map key and identifier, so it is copied here, whereas the scope name
      // is no longer needed and can be moved.
      manifest.permission_sets.insert_or_assign(id, make_set(id, {std::string(row.group), std::move(scope)}));
    }
  }
  manifest.permission_sets.insert_or_assign(
      "deny-default", make_set("deny-default", {std::string(kWebviewDataDenials[0]), std::string(kWebviewDataDenials[1])}));
}

}  // namespace

void add_fs_manifest(ManifestMap& manifests) {
  PermissionManifest manifest;
  // The last member is itself a permission set, not a permission, so whoever expands the default
  // set has to follow nested sets.
  manifest.default_set = make_set("default", {"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                              "deny-default"});
  add_fs_permissions(manifest);
  add_fs_sets(manifest);
  // Comes last because the manifest is moved into the map; an "fs" entry already there is
  // replaced.
  manifests.insert_or_assign("fs", std::move(manifest));
}

}  // namespace tidewharf::gui::context
