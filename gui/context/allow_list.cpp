#include "gui/context/resolved.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace tidewharf::gui::context {

namespace {

using std::string_view;

struct AdmittedModule {
  string_view key_prefix;
  std::initializer_list<string_view> commands;
};

// The admitted commands of each shell module and plug-in.
const std::array<AdmittedModule, 22> kAdmitted = {{
    {"plugin:app|",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"plugin:event|", {"emit", "emit_to", "listen", "unlisten"}},
    {"plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"plugin:menu|",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"plugin:path|",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"plugin:resources|", {"close"}},
    {"plugin:tray|",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"plugin:webview|", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"plugin:window|",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
      "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
      "theme", "title", "toggle_maximize"}},
    {"plugin:analytics|", {"alias", "capture", "get_config", "get_distinct_id", "identify", "reset"}},
    {"plugin:automation|",
     {"debug_plugin", "execute", "get_active_window_label", "get_window_states", "list_windows", "log_frontend"}},
    {"plugin:dialog|", {"ask", "confirm", "message", "open", "save"}},
    {"plugin:fs|",
     {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
      "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
      "scope-app-index", "scope-app-recursive", "seek", "stat", "truncate", "unwatch", "watch", "write",
      "write_file", "write_text_file"}},
    {"plugin:http|", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"plugin:log|", {"log"}},
    {"plugin:notification|",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"plugin:opener|", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"plugin:os|", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"plugin:process|", {"exit", "restart"}},
    {"plugin:sql|", {"close", "execute", "load", "select"}},
    {"plugin:store|",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset", "save",
      "set", "values"}},
    {"plugin:updater|", {"check", "download", "download_and_install", "install"}},
}};

struct ScopedKey {
  string_view key;
  std::uint64_t scope_id;
};
constexpr std::array<ScopedKey, 6> kScopedKeys = {{
    {"plugin:opener|open_path", 1},
    {"plugin:http|fetch", 2},
    {"plugin:http|fetch_cancel", 3},
    {"plugin:http|fetch_send", 4},
    {"plugin:http|fetch_read_body", 5},
    {"plugin:http|fetch_cancel_body", 6},
}};

// Keys granted twice, equally: the window module's default set, and the fs
// commands of its default permissions.
const std::array<AdmittedModule, 2> kGrantedTwice = {{
    {"plugin:window|",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
    {"plugin:fs|",
     {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next"}},
}};

// The updater's commands have a second grant for the main window alone.
constexpr string_view kMainOnlyPrefix = "plugin:updater|";

bool listed(const std::array<AdmittedModule, 2>& modules, string_view prefix, string_view command) {
  for (const AdmittedModule& m : modules) {
    if (m.key_prefix == prefix && std::find(m.commands.begin(), m.commands.end(), command) != m.commands.end()) {
      return true;
    }
  }
  return false;
}

ResolvedCommand grant(std::initializer_list<string_view> windows, std::optional<std::uint64_t> scope_id) {
  ResolvedCommand command;
  for (string_view w : windows) command.windows.push_back(GlobPattern::compile(std::string(w)));
  command.scope_id = scope_id;
  return command;
}

}  // namespace

CommandGrants build_allowed_commands() {
  CommandGrants grants;
  for (const AdmittedModule& module : kAdmitted) {
    for (string_view command : module.commands) {
      std::string key = std::string(module.key_prefix) + std::string(command);
      std::optional<std::uint64_t> scope_id;
      for (const ScopedKey& scoped : kScopedKeys) {
        if (scoped.key == key) scope_id = scoped.scope_id;
      }
      std::vector<ResolvedCommand> entries;
      entries.push_back(grant({kMainWindow, kSpotlightWindow}, scope_id));
      if (listed(kGrantedTwice, module.key_prefix, command)) {
        entries.push_back(grant({kMainWindow, kSpotlightWindow}, scope_id));
      }
      if (module.key_prefix == kMainOnlyPrefix) entries.push_back(grant({kMainWindow}, scope_id));
      grants.insert_or_assign(std::move(key), std::move(entries));
    }
  }
  return grants;
}

}  // namespace tidewharf::gui::context
